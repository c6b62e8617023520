// LocalCorrector: the local model's answers read, checked and applied piece by piece.
#include "language/local_corrector.h"

#include "common/meeting_format.h"
#include "language/correction_check.h"
#include "language/correction_proposal.h"
#include "language/local_llm.h"
#include "language/text_splitter.h"

#include <vector>

namespace {

constexpr int maxAnswerTokens = 400;

} // namespace

LocalCorrector::LocalCorrector(LocalLlm* engine, const std::string& systemPrompt)
    : engine(engine), systemPrompt(systemPrompt)
{
}

bool LocalCorrector::correct(const std::string& text, CorrectionOutcome& outcome)
{
    std::string context;
    bool ok = true;
    for (const std::string& piece : splitIntoPieces(text, MeetingFormat::kPieceWords)) {
        std::string corrected = piece;
        if (ok)
            ok = correctPiece(context, piece, corrected, outcome);
        outcome.pieces.push_back(corrected);
        context = lastSentence(corrected);
    }
    return ok;
}

bool LocalCorrector::correctPiece(const std::string& context, const std::string& piece,
                                  std::string& corrected, CorrectionOutcome& outcome)
{
    const std::string prompt =
        engine->buildPrompt(systemPrompt, buildCheckPrompt(context, piece));
    std::string reply;
    GenerationStats stats;
    std::vector<CorrectionProposal> proposals;
    const bool ok = engine->generate(prompt, maxAnswerTokens, reply, stats);
    if (ok && !parseCorrections(reply, proposals))
        outcome.logLines.push_back("réponse illisible : " + reply);

    const CorrectionCheckResult result =
        checkCorrections(piece, proposals, CorrectionCheckOptions::local());
    corrected = result.text;
    for (const CorrectionProposal& accepted : result.accepted)
        outcome.logLines.push_back(correctedLine(accepted.first, accepted.second));
    for (const std::string& refusal : result.rejected)
        outcome.logLines.push_back(refusedLine(refusal));

    outcome.corrections += int(result.accepted.size());
    outcome.rejected += int(result.rejected.size());
    outcome.tokens += stats.generatedTokens;
    outcome.seconds += stats.promptSeconds + stats.generateSeconds;
    return ok;
}
