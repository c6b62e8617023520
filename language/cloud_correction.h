// The correction of a whole masked meeting text by one cloud service: the proper-name pass,
// then word corrections asked batch by batch and let through only when they pass the checks.
#pragma once

#include "language/correction_check.h"
#include "language/correction_outcome.h"
#include "language/llm_client.h"

#include <string>

// Corrects text (UTF-8, paragraphs separated by "\n\n") with the client's service. True when
// every batch was corrected: outcome then holds the pieces, the log lines and the counts.
// False without a key (error unchanged, no request) or when a batch failed (error holds that
// request's error, the other fields of outcome untouched). seconds is set in both cases.
bool correctTextWithLlm(const LlmClient& client, const std::string& contextLine,
                        const std::string& text, CorrectionOutcome& outcome, std::string& error);

// Corrects one batch: result holds the batch after the checks, or an empty record on failure.
// Adds the request's output tokens to tokens.
bool correctBatchWithLlm(const LlmClient& client, const std::string& contextLine,
                         const std::string& batch, CorrectionCheckResult& result, int& tokens,
                         std::string& error);
