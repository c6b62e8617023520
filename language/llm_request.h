// The one blocking request to a cloud language-model service, its two request bodies and
// the process-wide observer that sees every text before it is sent.
#pragma once

#include "common/app_settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <string>

// Called with the service label and the user text before each request; may be empty.
using LlmRequestObserver = std::function<void(const QString& label, const QString& userText)>;

// Replaces the process-wide observer (an empty one removes it). Install it before any thread
// can call llmRequest and do not replace it while requests may run.
void setLlmRequestObserver(const LlmRequestObserver& observer);

// Posts the system prompt, the user text and the answer's JSON schema to the endpoint's
// service and waits, on the calling thread, until the reply ends, no data has moved for the
// endpoint's transfer time-out, twice that time-out has passed in all, the answer passes 4 MB
// or stopRequested (when given) is set; nothing is sent once it is set. True only with a key,
// no network error, HTTP 200 and an answer text that is one JSON object: result is that
// object and outputTokens the service's count (0 when absent). False fills error (UTF-8) and
// leaves result and outputTokens as they were. The API key never appears in the error text.
bool llmRequest(const LlmEndpoint& endpoint, const std::string& systemPrompt,
                const QString& userText, const QJsonObject& schema, QJsonObject& result,
                int& outputTokens, std::string& error,
                const std::atomic<bool>* stopRequested = nullptr);

// Compact JSON request bodies of the two dialects.
QByteArray buildOpenAiRequest(const LlmEndpoint& endpoint, const std::string& systemPrompt,
                              const QString& userText, const QJsonObject& schema);
QByteArray buildAnthropicRequest(const LlmEndpoint& endpoint, const std::string& systemPrompt,
                                 const QString& userText, const QJsonObject& schema);
