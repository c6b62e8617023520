// The result of one correction of a whole meeting text, by a cloud service or the local model.
#pragma once

#include <string>
#include <vector>

struct CorrectionOutcome {
    std::vector<std::string> pieces;    // corrected text, still masked, at most MeetingFormat::kPieceWords words a piece
    std::vector<std::string> logLines;  // still masked: notes, accepted and refused corrections
    int corrections = 0;                // accepted proposals plus proper names replaced
    int rejected = 0;                   // proposals refused by the checks
    int tokens = 0;                     // output tokens
    double seconds = 0.0;               // elapsed (cloud) or evaluation time (local)
};
