// The local GGUF language model: llama.cpp on the CPU, a persistent context whose prompt
// prefix is reused from one call to the next, greedy sampling under an optional grammar.
//
// Threads: load() runs before the thread that generates starts; every other call but
// requestAbort() belongs to that one thread. requestAbort() is safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LlamaBatch;
struct llama_context;
struct llama_model;
struct llama_sampler;

// A token id of the model's vocabulary, as llama.cpp numbers them.
using LlamaToken = std::int32_t;

struct GenerationStats {
    int promptTokens = 0;        // tokens of the prompt (0 when it was not tokenized)
    int reusedTokens = 0;        // leading prompt tokens taken from the context unevaluated
    int generatedTokens = 0;     // sampled tokens, the end-of-generation token excepted
    double promptSeconds = 0.0;  // tokenizing and prompt evaluation
    double generateSeconds = 0.0;
};

class LocalLlm final {
public:
    LocalLlm(const std::string& modelPath, int nThreads, int nCtx);
    ~LocalLlm();
    LocalLlm(const LocalLlm&) = delete;
    LocalLlm& operator=(const LocalLlm&) = delete;

    // Loads the model and makes the context, the sampler chain (under the GBNF grammar, start
    // rule "root", when it is not empty) and the batch. Called once; false when any of them
    // cannot be made, and every generate() then fails.
    bool load(const std::string& grammar);

    // Sets the abort flag, never cleared: a running evaluation stops at llama.cpp's next
    // check and every later generate() fails.
    void requestAbort();
    static bool abortCallback(void* engine);

    // The model's chat template applied to one system and one user message, the assistant's
    // turn opened; "[INST] system\n\nuser [/INST]" when there is no usable template.
    std::string buildPrompt(const std::string& system, const std::string& user) const;

    // The text's tokens, special-token text read as such and the start token added as the
    // model asks; false when there are none.
    bool tokenize(const std::string& text, std::vector<LlamaToken>& tokens) const;

    // Evaluates the prompt (from the end of the prefix it shares with the previous prompt)
    // and appends up to maxTokens sampled tokens to out as text. True when generation ended
    // at maxTokens, a full context or an end-of-generation token; false when nothing is
    // loaded, the abort flag is set, the prompt has no tokens or does not fit the context,
    // or an evaluation failed. stats is filled in every case.
    bool generate(const std::string& prompt, int maxTokens, std::string& out, GenerationStats& stats);

private:
    struct ModelFree {
        void operator()(llama_model* model) const;
    };
    struct ContextFree {
        void operator()(llama_context* context) const;
    };
    struct SamplerFree {
        void operator()(llama_sampler* sampler) const;
    };

    bool buildSampler(const std::string& grammar);
    bool evaluatePrompt(const std::vector<LlamaToken>& tokens);
    bool sampleTokens(int maxTokens, std::string& out, int& count);
    bool fillBatch(const std::vector<LlamaToken>& tokens, size_t from, size_t to, bool lastSlice);
    bool decodeToken(LlamaToken token);

    std::string modelPath;
    int nThreads = 1;
    int nCtx = 0;
    std::unique_ptr<llama_model, ModelFree> model;
    std::unique_ptr<llama_context, ContextFree> context;
    std::unique_ptr<llama_sampler, SamplerFree> sampler;  // the chain
    std::unique_ptr<LlamaBatch> batch;
    int nCur = 0;          // position of the next token: the positions in use
    int64_t nReused = 0;   // prompt tokens the last evaluation took from the context
    std::vector<LlamaToken> cachedPrompt;  // last prompt evaluated in full; no generated token
    std::atomic<bool> abortRequested{false};
};
