// Generation speed of the local model: our LocalLlm against a bare llama.cpp decode loop with
// the same model, context, threads and sampler chain (the corrections grammar, then greedy).
// Only the token-by-token generation after the prompt is timed, on both sides.
#include "language/correction_proposal.h"
#include "language/local_llm.h"

#include "bench_row.h"

#include <benchmark/benchmark.h>
#include <llama.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kThreads = 8;        // the product's default thread count
constexpr int kContext = 4096;     // the report worker's context
// An upper bound: generation also stops at an end-of-generation token, so the tokens counter tells
// how many were really made.
constexpr int kTokens = 128;
const char* const kSystem = "Tu corriges les fautes de transcription.";
const char* const kUser = "nous avons parlé du budget de la semaine prochaine avec le comité de direction";

// Spells out the value of kTokens; change the two together.
const char* const kInput = "128 tokens, stand-in GGUF";

void BM_OurLocalModel(benchmark::State& state)
{
    LocalLlm llm(PLENORA_BENCH_LLAMA_MODEL, kThreads, kContext);
    if (!llm.load(correctionsGrammar())) {
        state.SkipWithError("modèle local illisible");
        return;
    }
    const std::string prompt = llm.buildPrompt(kSystem, kUser);
    int generated = 0;
    for (auto _ : state) {
        std::string out;
        GenerationStats stats;
        llm.generate(prompt, kTokens, out, stats);
        generated = stats.generatedTokens;
        // Replaces the measured time of the whole iteration, which would include the evaluation of
        // the prompt.
        state.SetIterationTime(stats.generateSeconds);
    }
    state.counters["tokens"] = generated;
    tableRow(state, "local model generation", kInput, BenchSide::Ours);
}

struct ModelFree {
    void operator()(llama_model* p) const { llama_model_free(p); }
};
struct ContextFree {
    void operator()(llama_context* p) const { llama_free(p); }
};
struct SamplerFree {
    void operator()(llama_sampler* p) const { llama_sampler_free(p); }
};

void BM_BareLlamaLoop(benchmark::State& state)
{
    LocalLlm promptMaker(PLENORA_BENCH_LLAMA_MODEL, kThreads, kContext);   // the same prompt text
    promptMaker.load(correctionsGrammar());
    const std::string prompt = promptMaker.buildPrompt(kSystem, kUser);

    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    // Model, context and sampler are declared in this order so that they are freed in reverse: the
    // context must go before the model it uses.
    const std::unique_ptr<llama_model, ModelFree> model(llama_model_load_from_file(PLENORA_BENCH_LLAMA_MODEL, modelParams));
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = kContext;
    contextParams.n_threads = kThreads;
    contextParams.n_threads_batch = kThreads;
    const std::unique_ptr<llama_context, ContextFree> context(llama_init_from_model(model.get(), contextParams));
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    const std::unique_ptr<llama_sampler, SamplerFree> sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    // The grammar comes first and rules out the tokens it forbids, then greedy takes the likeliest
    // of the rest; the other way round, greedy could settle on a forbidden token. The chain owns
    // both samplers, so only the chain is freed.
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_grammar(vocab, correctionsGrammar().c_str(), "root"));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());

    // A token normally covers at least one byte of text, so the byte length plus a few special
    // tokens is room enough. A negative count, returned when the buffer is too small, becomes an
    // empty list below.
    std::vector<llama_token> tokens(prompt.size() + 8);
    const int count = llama_tokenize(vocab, prompt.c_str(), int32_t(prompt.size()), tokens.data(), int32_t(tokens.size()),
                                     true, true);
    tokens.resize(size_t(std::max(count, 0)));
    int generated = 0;
    for (auto _ : state) {
        // Without this the prompt would be added after the previous iteration's tokens and fill
        // the context run after run. The sampler reset likewise takes the grammar back to its
        // start rule.
        llama_memory_clear(llama_get_memory(context.get()), true);
        llama_sampler_reset(sampler.get());
        // The prompt is evaluated before the clock starts; it leaves the logits of its last token,
        // from which the first sample is drawn.
        llama_decode(context.get(), llama_batch_get_one(tokens.data(), int32_t(tokens.size())));
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        generated = 0;
        for (int n = 0; n < kTokens; ++n) {
            // Sampling also accepts the token, which moves the grammar forward; no separate accept
            // call is needed.
            llama_token token = llama_sampler_sample(sampler.get(), context.get(), -1);
            if (llama_vocab_is_eog(vocab, token))
                break;
            char piece[256];
            const int32_t length = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, true);
            if (length > 0)
                out.append(piece, size_t(length));
            ++generated;
            // Each token kept is decoded, even the last one, so 128 tokens cost 128 samplings and
            // 128 decodes.
            if (llama_decode(context.get(), llama_batch_get_one(&token, 1)) != 0)
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["tokens"] = generated;
    tableRow(state, "local model generation", kInput, BenchSide::Bare);
}

BENCHMARK(BM_OurLocalModel)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BareLlamaLoop)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Set before any model is loaded, so that llama.cpp's messages do not mix with the benchmark's
    // output.
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
