// The local engine on the stand-in GGUF models: loading, chat prompt, grammar-bound greedy
// generation, limits, prefix reuse and the abort flag.
#include "language/correction_proposal.h"
#include "language/local_llm.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string modelPath = PLENORA_TEST_LLAMA_MODEL;
const std::string noTemplateModel = PLENORA_TEST_LLAMA_MODEL_NO_TEMPLATE;
const std::string unknownTemplateModel = PLENORA_TEST_LLAMA_MODEL_UNKNOWN_TEMPLATE;
const std::string longAnswerModel = PLENORA_TEST_LLAMA_MODEL_LONG_ANSWER;

// What the stand-in model answers under the correction grammar, whatever the prompt.
const std::string standInAnswer = R"([{"avant":" maison","apres":" maisons"}])";

const std::string systemPrompt = "Tu corriges les fautes de transcription.";

// An empty grammar means unconstrained generation. The small context sizes some tests pass are
// computed from token counts taken on a first engine with the default 4096.
std::unique_ptr<LocalLlm> loadedEngine(const std::string& path = modelPath, int nCtx = 4096,
                                       const std::string& grammar = correctionsGrammar())
{
    auto engine = std::make_unique<LocalLlm>(path, 2, nCtx);
    EXPECT_TRUE(engine->load(grammar)) << path;
    return engine;
}

// The first argument stays empty, so two messages differ only in the text they carry, which the
// prefix test relies on.
std::string userMessage(const std::string& text)
{
    return buildCheckPrompt("", text);
}

// The count includes the start token that tokenize puts in front, so it can be compared directly
// with the prompt count in the statistics.
int tokenCount(const LocalLlm& engine, const std::string& text)
{
    std::vector<LlamaToken> tokens;
    EXPECT_TRUE(engine.tokenize(text, tokens));
    return int(tokens.size());
}

// --- Loading -------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string model;    // empty: a file holding text instead of a model
    std::string grammar;
    std::string stderrText;  // expected on standard error, empty when none is checked
};

using case_table::operator<<;

class LocalLlmLoadFailure : public testing::TestWithParam<LoadCase> {};

TEST_P(LocalLlmLoadFailure, FailsAndNeverGenerates)
{
    const LoadCase& c = GetParam();
    // The directory is removed when this object goes out of scope, so it has to live as long as
    // the engine that is given a path inside it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string path = c.model;
    if (path.empty()) {
        path = dir.filePath("pas_un_modele.gguf").toStdString();
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // load opens the file.
        std::ofstream(path) << "ceci n'est pas un modèle\n";
    }

    LocalLlm engine(path, 2, 4096);
    // The capture covers the load alone. It has to be read back before another capture can start.
    testing::internal::CaptureStderr();
    const bool loaded = engine.load(c.grammar);
    // Pushes out whatever the C stream still holds before the captured text is read.
    std::fflush(stderr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    if (!c.stderrText.empty()) {
        // Searches for the message instead of comparing the whole output, so other lines written
        // during the load do not matter.
        EXPECT_NE(errors.find(c.stderrText), std::string::npos) << errors;
    }

    std::string out;
    GenerationStats stats;
    // Building a prompt works without a loaded model, so the false result comes from generate
    // itself, which leaves the answer empty and the counts at zero.
    EXPECT_FALSE(engine.generate(engine.buildPrompt(systemPrompt, "Bonjour."), 50, out, stats));
    EXPECT_EQ(out, "");
    EXPECT_EQ(stats.promptTokens, 0);
    EXPECT_EQ(stats.generatedTokens, 0);
}

// Both grammar rows use a model that loads in other tests, so only the grammar can fail them: one
// leaves a bracket open, the other is well formed but has no rule named root. The first two rows
// fail on the file and leave the error text unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalLlmLoadFailure,
    testing::Values(
        LoadCase{"missing_file", PLENORA_BINARY_DIR "/models/absent.gguf", correctionsGrammar(), ""},
        LoadCase{"not_a_model", "", correctionsGrammar(), ""},
        LoadCase{"refused_grammar", modelPath, "root ::= [", "grammaire GBNF invalide\n"},
        LoadCase{"grammar_without_root", modelPath, "start ::= \"a\"", "grammaire GBNF invalide\n"}),
    rowName);

TEST(LocalLlm, WithoutGrammarLoadsAndStopsAtTheEndToken)
{
    // The stand-in model ranks its end token first: without a grammar nothing comes out.
    const auto engine = loadedEngine(modelPath, 4096, "");
    std::string out;
    GenerationStats stats;
    EXPECT_TRUE(engine->generate(engine->buildPrompt(systemPrompt, "Bonjour."), 50, out, stats));
    EXPECT_EQ(out, "");
    // The end token is not counted as generated, while the positive prompt count below shows that
    // the prompt was really processed.
    EXPECT_EQ(stats.generatedTokens, 0);
    EXPECT_GT(stats.promptTokens, 0);
}

// --- Chat prompt ----------------------------------------------------------------------

struct PromptCase {
    const char* name;
    std::string model;  // empty: an engine that was never loaded
    std::string expected;
};

class LocalLlmPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(LocalLlmPrompt, AppliesTheTemplateOrThePlainForm)
{
    const PromptCase& c = GetParam();
    // The unloaded engine still gets the path of a model that has a template, so the missing load
    // alone explains the plain form.
    std::unique_ptr<LocalLlm> engine = c.model.empty() ? std::make_unique<LocalLlm>(modelPath, 2, 4096)
                                                       : loadedEngine(c.model);
    EXPECT_EQ(engine->buildPrompt("Consigne é.", "Texte « x »."), c.expected);
}

// Shared by three rows: a model without a template, one whose template is not recognised, and an
// engine that was not loaded all fall back to this same text.
const std::string plainPrompt = "[INST] Consigne é.\n\nTexte « x ». [/INST]";

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalLlmPrompt,
    testing::Values(
        PromptCase{"model_template", modelPath,
                   "<|system|>\nConsigne é.<|end|>\n<|user|>\nTexte « x ».<|end|>\n<|assistant|>\n"},
        PromptCase{"no_template", noTemplateModel, plainPrompt},
        PromptCase{"unknown_template", unknownTemplateModel, plainPrompt},
        PromptCase{"not_loaded", "", plainPrompt}),
    rowName);

TEST(LocalLlm, TemplateTokensAreReadAsSpecialTokensAfterTheStartToken)
{
    const auto engine = loadedEngine();
    std::vector<LlamaToken> tokens;
    ASSERT_TRUE(engine->tokenize("<|user|>\nBonjour<|end|>", tokens));
    ASSERT_GE(tokens.size(), 4u);
    EXPECT_EQ(tokens[0], 1);      // <s>
    EXPECT_EQ(tokens[1], 32010);  // <|user|>
    EXPECT_EQ(tokens.back(), 32007);  // <|end|>
}

// --- Generation -----------------------------------------------------------------------

TEST(LocalLlm, GrammarBoundAnswerIsAJsonListOfProposals)
{
    const auto engine = loadedEngine();
    const std::string prompt = engine->buildPrompt(systemPrompt, userMessage("La maison est bleue."));
    std::string out;
    GenerationStats stats;
    ASSERT_TRUE(engine->generate(prompt, 400, out, stats));

    EXPECT_EQ(out, standInAnswer);
    // Parses with Qt as well, so the check of the JSON form does not depend on parseCorrections,
    // whose result is examined next.
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(out)).isArray());
    std::vector<CorrectionProposal> proposals;
    ASSERT_TRUE(parseCorrections(out, proposals));
    ASSERT_EQ(proposals.size(), 1u);
    // The leading space is part of the proposal and has to survive parsing, since it takes part in
    // the replacement.
    EXPECT_EQ(proposals[0].first, " maison");
    EXPECT_EQ(proposals[0].second, " maisons");

    EXPECT_EQ(stats.promptTokens, tokenCount(*engine, prompt));
    EXPECT_EQ(stats.reusedTokens, 0);
    EXPECT_GT(stats.generatedTokens, 0);
    // Fewer tokens than the limit means that the answer came to its own end.
    EXPECT_LT(stats.generatedTokens, 400);
    EXPECT_GT(stats.promptSeconds, 0.0);
    EXPECT_GT(stats.generateSeconds, 0.0);
}

struct LimitCase {
    const char* name;
    std::string model;
    int maxTokens;
    int expectedTokens;   // -1: fewer than maxTokens
    bool validJson;
};

class LocalLlmTokenLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(LocalLlmTokenLimit, StopsAtTheLimitWithTrue)
{
    const LimitCase& c = GetParam();
    const auto engine = loadedEngine(c.model);
    const std::string prompt = engine->buildPrompt(systemPrompt, userMessage("La maison est bleue."));
    std::string out;
    GenerationStats stats;
    // Reaching the limit counts as success, so a caller cannot tell a cut answer from a complete
    // one by the return value. It has to look at the count or try to parse the text.
    ASSERT_TRUE(engine->generate(prompt, c.maxTokens, out, stats));
    if (c.expectedTokens >= 0)
        EXPECT_EQ(stats.generatedTokens, c.expectedTokens);
    else
        EXPECT_LT(stats.generatedTokens, c.maxTokens);
    // An empty answer is no JSON array either, which is why the rows with no tokens expect false.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(out)).isArray(), c.validJson) << out;
    if (c.model == modelPath) {
        // Compares only as many characters as were produced, so a cut answer passes if it is a
        // true beginning of the full one, and an empty answer passes too.
        EXPECT_EQ(standInAnswer.compare(0, out.size(), out), 0) << "not a prefix: " << out;
    }

    // The prompt was evaluated and kept even when nothing was generated.
    std::string again;
    ASSERT_TRUE(engine->generate(prompt, 0, again, stats));
    // Repeating a prompt of n tokens reuses n - 1, because its last token is evaluated again. The
    // tokens generated by the first call do not add to the reuse.
    EXPECT_EQ(stats.reusedTokens, stats.promptTokens - 1);
}

// A negative limit behaves like zero. The limit of 400 appears twice on purpose: one model ends
// its answer before it, the other runs into it and leaves unfinished JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalLlmTokenLimit,
    testing::Values(LimitCase{"zero_tokens", modelPath, 0, 0, false},
                    LimitCase{"negative_limit", modelPath, -5, 0, false},
                    LimitCase{"three_tokens", modelPath, 3, 3, false},
                    LimitCase{"answer_ends_first", modelPath, 400, -1, true},
                    LimitCase{"answer_cut_at_400", longAnswerModel, 400, 400, false}),
    rowName);

TEST(LocalLlm, PromptOfTheContextSizeFailsAndIsForgotten)
{
    const std::string message = userMessage("La maison est bleue.");
    const auto probe = loadedEngine();
    // The context below is sized to exactly this count, so the prompt would fill it and leave no
    // room for a single answer token.
    const int n = tokenCount(*probe, probe->buildPrompt(systemPrompt, message));

    const auto engine = loadedEngine(modelPath, n);
    const std::string prompt = engine->buildPrompt(systemPrompt, message);
    // The same prompt without its closing assistant header. It is a few tokens shorter, so it fits
    // in the context and can fill the cache before the failing call.
    const std::string shorter = prompt.substr(0, prompt.size() - std::string("<|assistant|>\n").size());
    std::string out;
    GenerationStats stats;
    ASSERT_TRUE(engine->generate(shorter, 0, out, stats));
    ASSERT_LT(stats.promptTokens, n);

    EXPECT_FALSE(engine->generate(prompt, 400, out, stats));
    EXPECT_EQ(out, "");
    // The prompt is counted before it is refused, so the statistics still tell how long it was.
    EXPECT_EQ(stats.promptTokens, n);
    EXPECT_EQ(stats.reusedTokens, 0);
    EXPECT_EQ(stats.generatedTokens, 0);

    // The failure forgot the cached prompt: nothing of the shorter one is reused any more.
    ASSERT_TRUE(engine->generate(shorter, 0, out, stats));
    // Had the cache survived the refusal, this identical prompt would have reused all its tokens
    // but one.
    EXPECT_EQ(stats.reusedTokens, 0);
}

TEST(LocalLlm, FullContextEndsGenerationWithTrue)
{
    const std::string message = userMessage("La maison est bleue.");
    const auto probe = loadedEngine();
    const int n = tokenCount(*probe, probe->buildPrompt(systemPrompt, message));

    // Five places remain after the prompt, so exactly five tokens come out although 400 were
    // allowed. Unlike a prompt that fills the context, this counts as success.
    const auto engine = loadedEngine(modelPath, n + 5);
    std::string out;
    GenerationStats stats;
    EXPECT_TRUE(engine->generate(engine->buildPrompt(systemPrompt, message), 400, out, stats));
    EXPECT_EQ(stats.generatedTokens, 5);
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(standInAnswer.compare(0, out.size(), out), 0) << out;
    EXPECT_LT(out.size(), standInAnswer.size());
}

TEST(LocalLlm, PromptLongerThanOneBatchIsEvaluatedInSlices)
{
    const auto engine = loadedEngine();
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "La maison est bleue. ";
    const std::string prompt = engine->buildPrompt(systemPrompt, userMessage(text));
    // The two bounds keep the test meaningful: above 2048 the prompt needs more than one slice,
    // and below 4000 at least 96 places of the 4096 stay free for the answer.
    ASSERT_GT(tokenCount(*engine, prompt), 2048);
    ASSERT_LT(tokenCount(*engine, prompt), 4000);

    std::string out;
    GenerationStats stats;
    ASSERT_TRUE(engine->generate(prompt, 400, out, stats));
    EXPECT_EQ(out, standInAnswer);
}

// --- Prefix reuse ---------------------------------------------------------------------

TEST(LocalLlm, ReusesThePrefixSharedWithThePreviousPrompt)
{
    const auto engine = loadedEngine();
    const std::string first = engine->buildPrompt(systemPrompt, userMessage("La maison est bleue."));
    const std::string second = engine->buildPrompt(systemPrompt, userMessage("Le jardin est vert."));
    std::vector<LlamaToken> a, b;
    ASSERT_TRUE(engine->tokenize(first, a));
    ASSERT_TRUE(engine->tokenize(second, b));
    size_t shared = 0;
    // Works out the expected reuse from the tokens themselves: the length of the common beginning
    // of both prompts, which runs through the system part and into the user message.
    while (shared < a.size() && shared < b.size() && a[shared] == b[shared])
        ++shared;
    ASSERT_GT(shared, 10u);
    // Text before a special token tokenizes alone: this one is a strict prefix in tokens.
    const std::string prefix = second.substr(0, second.rfind("<|end|>") + std::string("<|end|>").size());
    std::vector<LlamaToken> c;
    ASSERT_TRUE(engine->tokenize(prefix, c));
    ASSERT_LT(c.size(), b.size());
    // This form of std::equal reads as many elements of b as c has, so the size check before it is
    // also what keeps the read within bounds.
    ASSERT_TRUE(std::equal(c.begin(), c.end(), b.begin()));

    struct Step {
        const char* name;
        std::string prompt;
        int reused;
    };
    // The order of the steps matters, since each expected reuse depends on the prompt of the step
    // before. The prefix step finds all its tokens cached and still evaluates its last one again,
    // hence size - 1. The last step compares against that shorter prompt, which still reaches past
    // the point where the two user texts part, so the reuse is again the shared length.
    const Step steps[] = {
        {"first prompt", first, 0},
        {"same prompt again", first, int(a.size()) - 1},
        {"same system, other user", second, int(shared)},
        {"strict prefix of the cached prompt", prefix, int(c.size()) - 1},
        {"back to the first prompt", first, int(shared)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::string out;
        GenerationStats stats;
        ASSERT_TRUE(engine->generate(step.prompt, 400, out, stats));
        EXPECT_EQ(stats.reusedTokens, step.reused);
        // What was generated after the previous prompt is gone from the context: the
        // answer is the one a fresh engine gives.
        EXPECT_EQ(out, standInAnswer);
    }
}

// --- Abort ----------------------------------------------------------------------------

TEST(LocalLlm, AbortBeforeGenerateFailsAtOnce)
{
    const auto engine = loadedEngine();
    // The request is remembered, not tied to a running call. The next generate sees it before it
    // counts the prompt, so the prompt count stays zero.
    engine->requestAbort();
    std::string out;
    GenerationStats stats;
    EXPECT_FALSE(engine->generate(engine->buildPrompt(systemPrompt, "Bonjour."), 400, out, stats));
    EXPECT_EQ(out, "");
    EXPECT_EQ(stats.promptTokens, 0);
    EXPECT_EQ(stats.generatedTokens, 0);
}

TEST(LocalLlm, AbortFromAnotherThreadEndsARunningGeneration)
{
    // 400 tokens of the long answer take seconds; the stop comes well before their end.
    const auto engine = loadedEngine(longAnswerModel);
    std::thread stopper([&engine] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine->requestAbort();
    });
    std::string out;
    GenerationStats stats;
    // Kept in a variable so that the join is always reached: a fatal assertion here would leave
    // the thread joinable, and destroying it would end the program.
    const bool ok = engine->generate(engine->buildPrompt(systemPrompt, "Bonjour."), 400, out, stats);
    stopper.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(stats.generatedTokens, 400);
    // A counted prompt shows that the call had got past its first check of the flag when the stop
    // came.
    EXPECT_GT(stats.promptTokens, 0);

    std::string next;
    // generate does not clear the flag, so after one stop this engine refuses further work. The
    // statistics object is reused from the first call, so the zero count also shows that it is
    // reset.
    EXPECT_FALSE(engine->generate(engine->buildPrompt(systemPrompt, "Bonjour."), 400, next, stats));
    EXPECT_EQ(next, "");
    EXPECT_EQ(stats.generatedTokens, 0);
}

TEST(LocalLlm, AbortDuringPromptEvaluationFailsBeforeSampling)
{
    // About 3000 prompt tokens take far longer to evaluate than the stop takes to come.
    const auto engine = loadedEngine();
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "La maison est bleue. ";
    const std::string prompt = engine->buildPrompt(systemPrompt, userMessage(text));
    std::thread stopper([&engine] {
        // Shorter than the 100 ms of the previous test, because this stop has to arrive while the
        // prompt is still being read.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        engine->requestAbort();
    });
    std::string out;
    GenerationStats stats;
    const bool ok = engine->generate(prompt, 400, out, stats);
    stopper.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(stats.generatedTokens, 0);
    EXPECT_EQ(out, "");
    // The count is the full length of the prompt, set even though its evaluation was broken off.
    EXPECT_GT(stats.promptTokens, 2048);

    EXPECT_FALSE(engine->generate(engine->buildPrompt(systemPrompt, "Bonjour."), 400, out, stats));
    // Zero here, after more than 2048 above, shows that a call refused by the flag starts its
    // statistics afresh.
    EXPECT_EQ(stats.promptTokens, 0);
}

} // namespace
