// The result of one correction of a whole meeting text, by a cloud service or the local model.
#pragma once

#include <string>
#include <vector>

// The log lines of an accepted and of a refused proposal.
inline std::string correctedLine(const std::string& before, const std::string& after)
{
    return "corrigé : « " + before + " » -> « " + after + " »";
}

inline std::string refusedLine(const std::string& reason)
{
    return "refusé : " + reason;
}

struct CorrectionOutcome {
    std::vector<std::string> pieces;    // corrected text, still masked, MeetingFormat::kPieceWords words at most
    std::vector<std::string> logLines;  // still masked: notes, accepted and refused corrections
    int corrections = 0;                // accepted proposals plus proper names replaced
    int rejected = 0;                   // proposals refused by the checks
    int tokens = 0;                     // output tokens
    double seconds = 0.0;               // elapsed (cloud) or evaluation time (local)
};
