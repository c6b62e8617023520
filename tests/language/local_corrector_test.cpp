// The local corrector's piece loop on the stand-in models: every piece appended, the lines
// and counts of each piece, the first failing piece, a stop request.
#include "language/correction_proposal.h"
#include "language/local_corrector.h"
#include "language/local_llm.h"
#include "language/text_splitter.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The three constants are read by value at start-up, and the paths come from macros the build has
// to define, so the file does not compile without them.
const std::string modelPath = PLENORA_TEST_LLAMA_MODEL;
const std::string longAnswerModel = PLENORA_TEST_LLAMA_MODEL_LONG_ANSWER;
const std::string systemPrompt = "Corrige les mots mal transcrits.";

// The stand-in model proposes " maison" -> " maisons" for every piece: applied where the
// piece has the word, refused elsewhere.
const std::string acceptedLine = "corrigé : «  maison » -> «  maisons »";
// The two expected lines treat the leading space of the proposal differently: the accepted line
// shows it (two spaces after the opening guillemet), the refusal shows the words without it. Both
// are compared character for character.
const std::string refusalLine = "refusé : « maison » -> « maisons » : introuvable dans le texte";

// Uses EXPECT_TRUE because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value. After a failed load the caller therefore still receives an engine and its test
// runs on.
std::unique_ptr<LocalLlm> loadedEngine(const std::string& path = modelPath, int nCtx = 4096)
{
    auto engine = std::make_unique<LocalLlm>(path, 2, nCtx);
    EXPECT_TRUE(engine->load(correctionsGrammar()));
    return engine;
}

// Paragraphs separated by "\n\n": one piece each.
std::string joinParagraphs(const std::vector<std::string>& paragraphs)
{
    std::string text;
    for (const std::string& paragraph : paragraphs)
        text += (text.empty() ? "" : "\n\n") + paragraph;
    return text;
}

// The count n includes the leading "La": 3 gives "La maison maison.", and 140 gives 139
// repetitions. Any n below 2 gives "La.".
std::string wordsSentence(int n)
{
    std::string sentence = "La";
    for (int i = 1; i < n; ++i)
        sentence += " maison";
    return sentence + ".";
}

// Only the first two pieces contain " maison", so a full run gives two corrections and three
// refusals. The third piece holds two sentences, which shows that a paragraph is not cut at each
// full stop.
const std::vector<std::string> fivePieces = {
    "La maison est bleue.", "Le toit de la maison est rouge.", "Nous entrons. Il fait beau.",
    "La porte est ouverte.", "Fin de la visite."};

TEST(LocalCorrector, EmptyTextLeavesTheOutcomeUntouched)
{
    const auto engine = loadedEngine();
    LocalCorrector corrector(engine.get(), systemPrompt);
    CorrectionOutcome outcome;
    EXPECT_TRUE(corrector.correct("", outcome));
    EXPECT_TRUE(outcome.pieces.empty());
    EXPECT_TRUE(outcome.logLines.empty());
    EXPECT_EQ(outcome.tokens, 0);
    // Exact comparison of a double works here because nothing is added to the initial zero.
    EXPECT_EQ(outcome.seconds, 0.0);
}

TEST(LocalCorrector, EveryPieceIsCheckedAndAppendedAfterWhatTheOutcomeHeld)
{
    const auto engine = loadedEngine();
    LocalCorrector corrector(engine.get(), systemPrompt);
    CorrectionOutcome outcome;
    // The starting values make overwriting visible: a run that reset the outcome would lose the
    // first piece and the first line, and would count 3 refusals instead of 1 + 3 = 4.
    outcome.pieces = {"déjà là"};
    outcome.logLines = {"note précédente"};
    outcome.rejected = 1;

    ASSERT_TRUE(corrector.correct(joinParagraphs(fivePieces), outcome));
    EXPECT_EQ(outcome.pieces,
              std::vector<std::string>({"déjà là", "La maisons est bleue.", "Le toit de la maisons est rouge.",
                                        fivePieces[2], fivePieces[3], fivePieces[4]}));
    EXPECT_EQ(outcome.logLines, std::vector<std::string>({"note précédente", acceptedLine, acceptedLine,
                                                          refusalLine, refusalLine, refusalLine}));
    EXPECT_EQ(outcome.corrections, 2);
    EXPECT_EQ(outcome.rejected, 4);
    EXPECT_GT(outcome.tokens, 5 * 10);
    EXPECT_GT(outcome.seconds, 0.0);
}

TEST(LocalCorrector, AnswerCutAtTheTokenLimitIsNotedAndTheRunGoesOn)
{
    const auto engine = loadedEngine(longAnswerModel);
    LocalCorrector corrector(engine.get(), systemPrompt);
    CorrectionOutcome outcome;
    const std::vector<std::string> paragraphs = {"La maison est bleue.", "Le toit est rouge."};

    ASSERT_TRUE(corrector.correct(joinParagraphs(paragraphs), outcome));
    // An unreadable answer leaves its piece as it was, adds one line and does not count as a
    // refusal.
    EXPECT_EQ(outcome.pieces, paragraphs);
    ASSERT_EQ(outcome.logLines.size(), 2u);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // beginning of the line and ignores how the cut answer goes on.
    for (const std::string& line : outcome.logLines)
        EXPECT_EQ(line.rfind("réponse illisible : [{\"avant\":\"{{{", 0), 0u) << line;
    // Two pieces, each stopped at 400 tokens. The sum changes if the corrector's limit per piece
    // does.
    EXPECT_EQ(outcome.tokens, 800);
    EXPECT_EQ(outcome.rejected, 0);
}

TEST(LocalCorrector, FailingSecondPieceLeavesItAndTheRestUnchanged)
{
    // A context that holds the first piece's request and answer but not the second piece.
    const std::vector<std::string> paragraphs = {"La maison est bleue.", wordsSentence(140),
                                                 "Le toit est rouge.", "Nous entrons.", "Fin."};
    // The expectations below index pieces by paragraph, so this first makes sure that the splitter
    // neither cuts the 140-word sentence nor joins the short paragraphs at the size 150.
    ASSERT_EQ(splitIntoPieces(joinParagraphs(paragraphs), 150), paragraphs);
    int firstPromptTokens = 0;
    {
        // The inner scope releases this engine before the second one is loaded. It serves only to
        // count the first request's tokens, with the same two prompt builders.
        const auto probe = loadedEngine();
        std::vector<LlamaToken> tokens;
        ASSERT_TRUE(probe->tokenize(
            probe->buildPrompt(systemPrompt, buildCheckPrompt("", paragraphs[0])), tokens));
        firstPromptTokens = int(tokens.size());
    }
    // The 60 tokens beyond the first prompt are room for its answer. The second prompt is longer
    // by far more than that, so it cannot fit.
    const auto engine = loadedEngine(modelPath, firstPromptTokens + 60);
    LocalCorrector corrector(engine.get(), systemPrompt);
    CorrectionOutcome outcome;

    EXPECT_FALSE(corrector.correct(joinParagraphs(paragraphs), outcome));
    std::vector<std::string> expected = paragraphs;
    // The correction made before the failure is kept. The later short pieces would each have added
    // a refusal line, so the single line and the zero refusals show that they were not tried.
    expected[0] = "La maisons est bleue.";
    EXPECT_EQ(outcome.pieces, expected);
    EXPECT_EQ(outcome.logLines, std::vector<std::string>({acceptedLine}));
    EXPECT_EQ(outcome.corrections, 1);
    EXPECT_EQ(outcome.rejected, 0);
    EXPECT_GT(outcome.tokens, 10);
    // Staying below the 60 free tokens shows that the first answer ended by itself and was not cut
    // by a full context.
    EXPECT_LT(outcome.tokens, 60);
}

struct StopCase {
    const char* name;
    std::string model;
    int stopAfterMs;  // -1: the stop is requested before the run
};

using case_table::operator<<;

class LocalCorrectorStop : public testing::TestWithParam<StopCase> {};

TEST_P(LocalCorrectorStop, LaterPiecesStayUnchanged)
{
    const StopCase& c = GetParam();
    const auto engine = loadedEngine(c.model);
    LocalCorrector corrector(engine.get(), systemPrompt);
    CorrectionOutcome outcome;
    if (c.stopAfterMs < 0)
        engine->requestAbort();
    // The thread starts in both cases and does nothing when the stop was already requested, so the
    // join below needs no condition.
    std::thread stopper([&] {
        if (c.stopAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.stopAfterMs));
            engine->requestAbort();
        }
    });
    // The result is stored, not asserted on the spot: an early return would destroy a thread that
    // is still joinable, which ends the whole program.
    const bool ok = corrector.correct(joinParagraphs(fivePieces), outcome);
    stopper.join();

    EXPECT_FALSE(ok);
    // The piece being worked on when the stop comes is also returned unchanged.
    EXPECT_EQ(outcome.pieces, fivePieces);
    // A failed generation writes no line, not even for an unreadable partial answer.
    EXPECT_TRUE(outcome.logLines.empty());
    EXPECT_EQ(outcome.corrections, 0);
    EXPECT_EQ(outcome.rejected, 0);
    EXPECT_LT(outcome.tokens, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalCorrectorStop,
    testing::Values(StopCase{"stop_before_the_run", modelPath, -1},
                    StopCase{"stop_during_the_first_piece", longAnswerModel, 100}),
    rowName);

} // namespace
