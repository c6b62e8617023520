// The synthesis request of a meeting: its user message, its closed answer schema and the
// reading of the answer into the summary.
#pragma once

#include "common/report_summary.h"
#include "language/llm_client.h"
#include "language/synthesis_input.h"

#include <QJsonObject>

#include <string>

// Sends the input to the client's service. True when it answered with a JSON object: summary
// then holds the answer, its free fields in the template's order. False leaves summary as it
// was, with error as the request set it.
bool querySummary(const LlmClient& client, const SynthesisInput& input, ReportSummary& summary,
                  std::string& error);

// A closed object: every property required, no other allowed.
QJsonObject objectSchema(const QJsonObject& properties);

QJsonObject arraySchema(const QJsonObject& items);
