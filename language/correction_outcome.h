// The result of one correction of a whole text, by a cloud service or by the local model.
#pragma once

#include <string>
#include <vector>

struct CorrectionOutcome {
    std::vector<std::string> pieces;    // the corrected text, still masked, in text order
    std::vector<std::string> logLines;  // notes, accepted and refused corrections, still masked
    int corrections = 0;                // corrections applied
    int rejected = 0;                   // proposals refused by the checks
    int tokens = 0;                     // output tokens
    double seconds = 0.0;               // time spent by the service or the local model
};
