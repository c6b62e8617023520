// The cloud service record of one correction attempt or synthesis request.
#include "language/llm_client.h"

LlmClient::LlmClient(const LlmEndpoint& endpoint, const std::string& systemPrompt,
                     const std::atomic<bool>* stopRequested)
    : endpoint(endpoint), systemPrompt(systemPrompt), stopRequested(stopRequested)
{
}
