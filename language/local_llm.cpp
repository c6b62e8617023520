// LocalLlm over the llama.cpp C API.
#include "language/local_llm.h"

#include "language/llama_batch.h"
#include "platform/ggml_backends.h"

#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>

static_assert(std::is_same_v<LlamaToken, llama_token>, "LlamaToken is llama.cpp's token type");

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// llama.cpp's and ggml's messages: warnings and errors to standard error, the rest dropped.
void llamaLogCallback(ggml_log_level level, const char* text, void*)
{
    if ((level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) && text)
        std::fputs(text, stderr);
}

constexpr int32_t penaltyLastTokens = 64;
constexpr float repeatPenalty = 1.1f;
constexpr int32_t pieceBufferSize = 256;

} // namespace

void LocalLlm::ModelFree::operator()(llama_model* model) const
{
    llama_model_free(model);
}

void LocalLlm::ContextFree::operator()(llama_context* context) const
{
    llama_free(context);
}

void LocalLlm::SamplerFree::operator()(llama_sampler* sampler) const
{
    llama_sampler_free(sampler);
}

LocalLlm::LocalLlm(const std::string& modelPath, int nThreads, int nCtx)
    : modelPath(modelPath), nThreads(nThreads), nCtx(nCtx)
{
    llama_log_set(llamaLogCallback, nullptr);
    loadComputeBackends();
    llama_backend_init();
}

LocalLlm::~LocalLlm()
{
    batch.reset();
    sampler.reset();
    context.reset();
    model.reset();
    llama_backend_free();
}

bool LocalLlm::load(const std::string& grammar)
{
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    model.reset(llama_model_load_from_file(modelPath.c_str(), modelParams));
    if (model) {
        llama_context_params contextParams = llama_context_default_params();
        contextParams.n_ctx = uint32_t(std::max(nCtx, 0));
        contextParams.n_threads = nThreads;
        contextParams.n_threads_batch = nThreads;
        context.reset(llama_init_from_model(model.get(), contextParams));
    }
    if (context && buildSampler(grammar)) {
        llama_set_abort_callback(context.get(), &LocalLlm::abortCallback, this);
        auto made = std::make_unique<LlamaBatch>(context.get());
        if (made->isValid())
            batch = std::move(made);
    }
    return batch != nullptr;
}

void LocalLlm::requestAbort()
{
    abortRequested.store(true, std::memory_order_seq_cst);
}

bool LocalLlm::abortCallback(void* engine)
{
    return static_cast<LocalLlm*>(engine)->abortRequested.load();
}

bool LocalLlm::buildSampler(const std::string& grammar)
{
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    sampler.reset(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (!sampler)
        return false;
    bool ok = true;
    if (!grammar.empty()) {
        llama_sampler* constrained = llama_sampler_init_grammar(vocab, grammar.c_str(), "root");
        if (constrained) {
            llama_sampler_chain_add(sampler.get(), constrained);
        } else {
            std::fputs("grammaire GBNF invalide\n", stderr);
            ok = false;
        }
    } else {
        llama_sampler_chain_add(sampler.get(),
                                llama_sampler_init_penalties(llama_vocab_n_tokens(vocab),
                                                             penaltyLastTokens, repeatPenalty,
                                                             0.0f, 0.0f));
    }
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());
    return ok;
}

std::string LocalLlm::buildPrompt(const std::string& system, const std::string& user) const
{
    const char* chatTemplate = model ? llama_model_chat_template(model.get(), nullptr) : nullptr;
    const llama_chat_message messages[2] = {{"system", system.c_str()}, {"user", user.c_str()}};
    std::vector<char> buffer(2 * (system.size() + user.size()) + 256, 0);
    int32_t length = 0;
    if (chatTemplate) {
        length = llama_chat_apply_template(chatTemplate, messages, 2, true, buffer.data(),
                                           int32_t(buffer.size()));
        if (length > int32_t(buffer.size())) {
            buffer.assign(size_t(length), 0);
            length = llama_chat_apply_template(chatTemplate, messages, 2, true, buffer.data(),
                                               int32_t(buffer.size()));
        }
    }
    if (length > 0 && length <= int32_t(buffer.size()))
        return std::string(buffer.data(), size_t(length));
    return "[INST] " + system + "\n\n" + user + " [/INST]";
}

bool LocalLlm::tokenize(const std::string& text, std::vector<llama_token>& tokens) const
{
    tokens.clear();
    if (!model)
        return false;
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    const int32_t counted =
        llama_tokenize(vocab, text.data(), int32_t(text.size()), nullptr, 0, true, true);
    const int32_t n = counted < 0 && counted != INT32_MIN ? -counted : 0;
    tokens.assign(size_t(n), 0);
    if (n == 0)
        return false;
    return llama_tokenize(vocab, text.data(), int32_t(text.size()), tokens.data(), n, true, true)
           == n;
}

bool LocalLlm::generate(const std::string& prompt, int maxTokens, std::string& out,
                        GenerationStats& stats)
{
    const Clock::time_point promptStart = Clock::now();
    std::vector<llama_token> tokens;
    const bool prompted = batch && !abortRequested.load() && tokenize(prompt, tokens)
                          && evaluatePrompt(tokens);
    stats.promptTokens = int(tokens.size());
    stats.reusedTokens = int(nReused);
    stats.promptSeconds = secondsSince(promptStart);

    const Clock::time_point generateStart = Clock::now();
    int count = 0;
    const bool ok = prompted && sampleTokens(maxTokens, out, count);
    stats.generatedTokens = count;
    stats.generateSeconds = secondsSince(generateStart);
    return ok;
}

bool LocalLlm::evaluatePrompt(const std::vector<llama_token>& tokens)
{
    const size_t n = tokens.size();
    size_t p = 0;
    bool ok = n > 0 && n < size_t(std::max(nCtx, 0));
    if (ok) {
        const size_t shorter = std::min(n, cachedPrompt.size());
        while (p < shorter && tokens[p] == cachedPrompt[p])
            ++p;
        if (p > 0 && p == n)
            p = n - 1;
        llama_memory_t memory = llama_get_memory(context.get());
        if (!llama_memory_seq_rm(memory, 0, llama_pos(p), -1)) {
            llama_memory_clear(memory, true);
            p = 0;
        }
    }
    nReused = int64_t(p);
    llama_sampler_reset(sampler.get());
    if (ok) {
        const size_t batchSize = llama_n_batch(context.get());
        for (size_t from = p; from < n && ok; from += batchSize) {
            const size_t to = std::min(from + batchSize, n);
            ok = fillBatch(tokens, from, to, from + batchSize >= n)
                 && batch->process(context.get()) == 0;
        }
    }
    if (ok)
        cachedPrompt = tokens;
    else
        cachedPrompt.clear();
    nCur = int(n);
    return ok;
}

bool LocalLlm::fillBatch(const std::vector<llama_token>& tokens, size_t from, size_t to,
                         bool lastSlice)
{
    batch->clear();
    for (size_t i = from; i < to; ++i) {
        const int32_t index = batch->addToken(0, tokens[i]);
        if (index < 0 || !batch->setPos(index, llama_pos(i)))
            return false;
        if (lastSlice && i + 1 == to && !batch->setOutputLogits(index, true))
            return false;
    }
    return true;
}

bool LocalLlm::sampleTokens(int maxTokens, std::string& out, int& count)
{
    if (count >= maxTokens)
        return true;
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    for (;;) {
        if (nCur >= nCtx)
            return true;
        const llama_token token = llama_sampler_sample(sampler.get(), context.get(), -1);
        if (llama_vocab_is_eog(vocab, token))
            return true;
        char piece[pieceBufferSize] = {};
        const int32_t length = llama_token_to_piece(vocab, token, piece, pieceBufferSize, 0, true);
        if (length > 0)
            out.append(piece, size_t(length));
        const bool decoded = decodeToken(token);
        ++count;
        if (!decoded)
            return false;
        if (count >= maxTokens)
            return true;
    }
}

bool LocalLlm::decodeToken(llama_token token)
{
    batch->clear();
    const int32_t index = batch->addToken(0, token);
    const bool ok = index >= 0 && batch->setPos(index, llama_pos(nCur))
                    && batch->setOutputLogits(index, true) && batch->process(context.get()) == 0;
    ++nCur;
    return ok;
}
