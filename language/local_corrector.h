// Correction of a masked transcript by the local model, piece by piece, each proposal put
// through the local thresholds of the correction checks.
#pragma once

#include "language/correction_outcome.h"

#include <string>

class LocalLlm;

class LocalCorrector final {
public:
    // The engine is not owned and must outlive the corrector.
    LocalCorrector(LocalLlm* engine, const std::string& systemPrompt);

    // Cuts the text into pieces of at most MeetingFormat::kPieceWords words and corrects them in order, each with
    // the last sentence of the previous corrected piece as context. Every piece is appended
    // to the outcome's pieces; after the first piece whose generation fails, the others are
    // appended unchanged and the result is false. The outcome is never cleared.
    bool correct(const std::string& text, CorrectionOutcome& outcome);

    // Corrects one piece into corrected and adds its lines and counts to the outcome; the
    // result of the generation (an unreadable answer is not a failure).
    bool correctPiece(const std::string& context, const std::string& piece, std::string& corrected,
                      CorrectionOutcome& outcome);

private:
    LocalLlm* engine = nullptr;
    std::string systemPrompt;
};
