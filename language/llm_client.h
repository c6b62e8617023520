// One cloud language-model service with the system prompt of one correction or synthesis.
#pragma once

#include "common/app_settings.h"

#include <atomic>
#include <string>

struct LlmClient {
    LlmClient(const LlmEndpoint& endpoint, const std::string& systemPrompt,
              const std::atomic<bool>* stopRequested = nullptr);

    LlmEndpoint endpoint;
    std::string systemPrompt;  // UTF-8, sent with every request of this client
    const std::atomic<bool>* stopRequested;  // when set, ends a pending request and starts none
};
