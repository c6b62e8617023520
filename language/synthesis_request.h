// The synthesis request of a meeting: its user message, its closed answer schema and the
// reading of the answer into the summary.
#pragma once

#include "common/report_summary.h"
#include "language/llm_client.h"
#include "language/synthesis_input.h"

#include <QJsonObject>

#include <string>

// What one page of minutes holds: the bound of every field of an answer (the summary text, the
// decisions, the actions, the open points, the free fields, the speakers), in characters
// and, for the lists, in items.
inline constexpr qsizetype kMaxSummaryFieldChars = 6000;
inline constexpr qsizetype kMaxSummaryFieldItems = 60;

// Sends the input to the client's service. True when it answered with a JSON object within the
// bounds: summary then holds the answer, its free fields in the template's order. False leaves
// summary as it was, with error as the request set it or naming the field past its bound.
bool querySummary(const LlmClient& client, const SynthesisInput& input, ReportSummary& summary,
                  std::string& error);

// A closed object: every property required, no other allowed.
QJsonObject objectSchema(const QJsonObject& properties);

QJsonObject arraySchema(const QJsonObject& items);

// True when every field of the summary is within the bounds; otherwise error names the first
// field past them.
bool summaryWithinBounds(const ReportSummary& summary, std::string& error);
