// Tests that whisper.cpp loads the generated stand-in model and transcribes with it quickly.
#include "support/case_table.h"

#include <ggml-backend.h>
#include <whisper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// whisper.cpp takes mono samples at 16 kHz, so 3 seconds are 48000 samples.
constexpr int kSampleRate = 16000;

struct ContextFree {
    void operator()(whisper_context* ctx) const { whisper_free(ctx); }
};
using ContextPtr = std::unique_ptr<whisper_context, ContextFree>;

// Replaces the library's default logger, which would fill the test output with model details.
void errorsOnly(ggml_log_level level, const char* text, void*)
{
    if (level == GGML_LOG_LEVEL_ERROR) {
        std::fputs(text, stderr);
    }
}

// A 440 Hz tone under light noise.
std::vector<float> toneWithNoise(double seconds)
{
    // The fixed seed gives the same samples in every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> samples(size_t(seconds * kSampleRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / kSampleRate)) + noise(rng);
    }
    return samples;
}

// Loads the model once per suite and shares it among the tests. The derived parameterized suite
// inherits the static set-up and loads its own copy after this one is released.
class WhisperModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        whisper_log_set(errorsOnly, nullptr);
        // The compute backends have to be registered before the context is created, as loading the
        // model needs one.
        ggml_backend_load_all_from_path(PLENORA_GGML_BACKEND_DIR);
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        s_ctx.reset(whisper_init_from_file_with_params(PLENORA_TEST_WHISPER_MODEL, params));
    }

    static void TearDownTestSuite() { s_ctx.reset(); }

    // A fatal failure here skips the test body, so the tests use s_ctx without checking it.
    void SetUp() override { ASSERT_NE(s_ctx, nullptr) << "cannot load " << PLENORA_TEST_WHISPER_MODEL; }

    static ContextPtr s_ctx;
};

ContextPtr WhisperModelTest::s_ctx;

// The special tokens follow the text tokens. A language token is the start token plus 1 plus the
// language id: French has id 6, so 50258 + 1 + 6 = 50265. The timestamps run from 50364 to the end
// of the vocabulary.
TEST_F(WhisperModelTest, LoadsWithTheMultilingualTokenLayout)
{
    whisper_context* ctx = s_ctx.get();
    EXPECT_TRUE(whisper_is_multilingual(ctx));
    EXPECT_EQ(whisper_n_vocab(ctx), 51865);
    EXPECT_EQ(whisper_token_eot(ctx), 50257);
    EXPECT_EQ(whisper_token_sot(ctx), 50258);
    EXPECT_EQ(whisper_token_lang(ctx, whisper_lang_id("fr")), 50265);
    EXPECT_EQ(whisper_token_transcribe(ctx), 50359);
    EXPECT_EQ(whisper_token_beg(ctx), 50364);

    // Every byte is a token, so a French prompt tokenizes in full.
    const std::string prompt = "Réunion du comité : budget 2025, décisions.";
    // A token covers at least one byte, so the prompt's byte count is room enough.
    // whisper_tokenize returns a negative count when the buffer is too small, which the assertion
    // below would catch.
    std::vector<whisper_token> tokens(prompt.size());
    const int count = whisper_tokenize(ctx, prompt.c_str(), tokens.data(), int(tokens.size()));
    ASSERT_GT(count, 0);
    // An accented letter takes two bytes in UTF-8 and may be spread over two tokens, so only the
    // joined text is compared.
    std::string detokenized;
    for (int i = 0; i < count; ++i) {
        detokenized += whisper_token_to_str(ctx, tokens[size_t(i)]);
    }
    EXPECT_EQ(detokenized, prompt);
}

// The name becomes part of the test name, so it may hold only letters, digits and underscores.
struct TranscriptionCase {
    const char* name;
    double seconds;
    bool no_timestamps;
    int segments;
};

using case_table::operator<<;

class WhisperModelTranscription : public WhisperModelTest,
                                  public ::testing::WithParamInterface<TranscriptionCase> {
};

// French, beam search of 5, 4 threads and an initial prompt: every 30 s window gives one
// " Bonjour" segment of a few tokens, so decoding never runs to the token limit.
TEST_P(WhisperModelTranscription, TranscribesEveryWindowInAFewTokens)
{
    const TranscriptionCase& c = GetParam();
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.language = "fr";
    params.beam_search.beam_size = 5;
    params.n_threads = 4;
    params.initial_prompt = "Compte rendu de la réunion du conseil.";
    params.no_timestamps = c.no_timestamps;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;

    const std::vector<float> samples = toneWithNoise(c.seconds);
    ASSERT_EQ(whisper_full(s_ctx.get(), params, samples.data(), int(samples.size())), 0);

    ASSERT_EQ(whisper_full_n_segments(s_ctx.get()), c.segments);
    for (int i = 0; i < c.segments; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(whisper_full_get_segment_text(s_ctx.get(), i), " Bonjour");
        // Times are in units of 10 ms, so a 30 s window is 3000: the third segment starts at 6000,
        // which is 60 s.
        EXPECT_EQ(whisper_full_get_segment_t0(s_ctx.get(), i), 3000 * i);
        EXPECT_LE(whisper_full_n_tokens(s_ctx.get(), i), 4);
    }
}

// 75 seconds make windows starting at 0, 30 and 60 s, the last one only half filled; 3 seconds
// still take one whole window.
const TranscriptionCase kTranscriptionCases[] = {
    {"thirty_seconds", 30.0, false, 1},
    {"three_seconds", 3.0, false, 1},
    {"seventy_five_seconds_in_three_windows", 75.0, false, 3},
    {"without_timestamps", 75.0, true, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, WhisperModelTranscription, ::testing::ValuesIn(kTranscriptionCases),
                         rowName);

} // namespace
