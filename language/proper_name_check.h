// The proper-name pass of a cloud correction: one request over the whole text, each proposed
// spelling checked, then replaced everywhere as a whole word.
#pragma once

#include "common/app_settings.h"

#include <atomic>
#include <string>
#include <vector>

// The built-in system prompt of the pass (UTF-8).
extern const std::string properNamePrompt;

// Asks the endpoint's service for misspelt proper names of text and replaces every accepted
// pair in text (case-sensitive, whole words). Appends one note per replacement or refusal,
// adds one to corrected per pair replaced and the request's output tokens to tokens. Returns
// the request's success; on false error holds its text and text, notes and corrected are
// unchanged. A set stopRequested ends the request (see llmRequest).
bool verifyProperNames(LlmEndpoint endpoint, const std::string& contextLine, std::string& text,
                       std::vector<std::string>& notes, int& corrected, int& tokens,
                       std::string& error, const std::atomic<bool>* stopRequested = nullptr);
