// Writes the stand-in GGUF language model of the tests: a two-layer, 64-wide llama with the
// vocabulary and chat template of a vocabulary-only GGUF.
//
// Usage: make_llama_model <vocab.gguf> <model.gguf> [--no-template | --template <text>]
//                         [--long-answer]
//
// The weights make a model whose greedy choice depends on the last token only: every token's
// embedding points in one shared direction (a few also along a rule's own direction), the
// layers add small random terms, and the output rows rank a few tokens above all others.
// Under the correction grammar the greedy answer is then one short JSON proposal, or with
// --long-answer the longest answer the grammar allows; without a grammar it ends at once.
#include <ggml.h>
#include <gguf.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct GgufFree {
    void operator()(gguf_context* context) const { gguf_free(context); }
};
struct GgmlFree {
    void operator()(ggml_context* context) const { ggml_free(context); }
};

constexpr int nEmbd = 64;
constexpr int nHead = 4;
constexpr int nFf = 128;
constexpr int nLayer = 2;
constexpr int contextLength = 4096;
constexpr float weightScale = 0.02f;

// Texts of the tokens the output layer prefers, with their logits; every other token gets a
// logit between -2 and 0. With the rules below, the greedy answer under the correction
// grammar is [{"avant":" maison","apres":" maisons"}]: a string closed after its first word,
// an object before an empty array, an object closed alone and the array after it.
const std::vector<std::pair<std::string, float>> preferredTokens = {
    {"<|end|>", 10.0f}, {"\"", 9.0f}, {"\xE2\x96\x81" "maison", 8.0f}, {"avant", 7.9f},
    {"ap", 7.8f},       {"res", 7.7f}, {"{", 7.0f},  {"}", 6.5f},  {"]", 6.0f},
    {",", 5.0f},        {":", 4.0f},   {"[", 3.0f},
};

// Rules that lift a token above all others right after another one: the key "apres" is
// closed together with its colon and opening quote, and its value becomes " maisons".
struct FollowRule {
    std::string after;
    std::string next;
};
const std::vector<FollowRule> followRules = {
    {"res", "\":\""},
    {"\":\"", "\xE2\x96\x81" "mais"},
    {"\xE2\x96\x81" "mais", "ons"},
};

// With --long-answer: strings grow to 80 "{" and objects follow each other up to sixteen.
const std::vector<std::pair<std::string, float>> longAnswerTokens = {
    {"<|end|>", 10.0f}, {"{", 9.0f}, {"\"", 8.0f}, {",", 7.0f},
    {"]", 6.0f},        {":", 4.0f}, {"[", 3.0f},
};

// The embedding dimensions: the shared direction, then one dimension per rule.
constexpr int sharedDims = 48;
constexpr float ruleTrigger = 4.0f;  // added to a rule's "after" token on its dimension
constexpr float ruleLift = 4.0f;     // output weight of a rule's "next" token on it: about +16

int64_t findToken(const gguf_context* vocab, int64_t tokensKey, int64_t nVocab, const std::string& text)
{
    for (int64_t t = 0; t < nVocab; ++t)
        if (text == gguf_get_arr_str(vocab, tokensKey, size_t(t)))
            return t;
    return -1;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "make_llama_model: %s\n", message.c_str());
    return 1;
}

void fillNormal(ggml_tensor* tensor, std::mt19937& random, float scale)
{
    std::normal_distribution<float> normal(0.0f, scale);
    float* data = static_cast<float*>(tensor->data);
    for (int64_t i = 0; i < ggml_nelements(tensor); ++i)
        data[i] = normal(random);
}

void fillOnes(ggml_tensor* tensor)
{
    float* data = static_cast<float*>(tensor->data);
    for (int64_t i = 0; i < ggml_nelements(tensor); ++i)
        data[i] = 1.0f;
}

void storeHalfRow(ggml_tensor* tensor, int64_t row, const std::vector<float>& values)
{
    ggml_fp16_t* data = static_cast<ggml_fp16_t*>(tensor->data) + row * tensor->ne[0];
    ggml_fp32_to_fp16_row(values.data(), data, int64_t(values.size()));
}

} // namespace

int main(int argc, char** argv)
{
    bool noTemplate = false;
    bool longAnswer = false;
    const char* chatTemplate = nullptr;
    bool usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--no-template") == 0)
            noTemplate = true;
        else if (std::strcmp(argv[i], "--long-answer") == 0)
            longAnswer = true;
        else if (std::strcmp(argv[i], "--template") == 0 && i + 1 < argc)
            chatTemplate = argv[++i];
        else
            usage = true;
    }
    if (usage || (noTemplate && chatTemplate))
        return fail("usage: make_llama_model <vocab.gguf> <model.gguf> "
                    "[--no-template | --template <text>] [--long-answer]");

    gguf_init_params readParams{};
    readParams.no_alloc = true;
    const std::unique_ptr<gguf_context, GgufFree> vocab(gguf_init_from_file(argv[1], readParams));
    if (!vocab)
        return fail(std::string("cannot read ") + argv[1]);
    const int64_t tokensKey = gguf_find_key(vocab.get(), "tokenizer.ggml.tokens");
    if (tokensKey < 0)
        return fail("no tokenizer.ggml.tokens in the vocabulary");
    const int64_t nVocab = int64_t(gguf_get_arr_n(vocab.get(), tokensKey));

    // Keys: the vocabulary file's tokenizer, under a llama architecture of our own.
    const std::unique_ptr<gguf_context, GgufFree> out(gguf_init_empty());
    for (int64_t i = 0; i < gguf_get_n_kv(vocab.get()); ++i) {
        const std::string key = gguf_get_key(vocab.get(), i);
        if (key.rfind("tokenizer.", 0) != 0)
            continue;
        std::unique_ptr<gguf_context, GgufFree> one(gguf_init_empty());
        gguf_set_kv(one.get(), vocab.get());
        for (int64_t j = gguf_get_n_kv(one.get()) - 1; j >= 0; --j)
            if (gguf_get_key(one.get(), j) != key)
                gguf_remove_key(one.get(), gguf_get_key(one.get(), j));
        gguf_set_kv(out.get(), one.get());
    }
    if (noTemplate)
        gguf_remove_key(out.get(), "tokenizer.chat_template");
    else if (chatTemplate)
        gguf_set_val_str(out.get(), "tokenizer.chat_template", chatTemplate);

    gguf_set_val_str(out.get(), "general.architecture", "llama");
    gguf_set_val_str(out.get(), "general.name", "plenora stand-in");
    gguf_set_val_u32(out.get(), "general.file_type", 1);
    gguf_set_val_u32(out.get(), "llama.context_length", contextLength);
    gguf_set_val_u32(out.get(), "llama.embedding_length", nEmbd);
    gguf_set_val_u32(out.get(), "llama.feed_forward_length", nFf);
    gguf_set_val_u32(out.get(), "llama.block_count", nLayer);
    gguf_set_val_u32(out.get(), "llama.attention.head_count", nHead);
    gguf_set_val_u32(out.get(), "llama.attention.head_count_kv", nHead);
    gguf_set_val_f32(out.get(), "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_u32(out.get(), "llama.rope.dimension_count", nEmbd / nHead);
    gguf_set_val_f32(out.get(), "llama.rope.freq_base", 10000.0f);
    gguf_set_val_u32(out.get(), "llama.vocab_size", uint32_t(nVocab));

    // Tensors.
    const size_t layerBytes = size_t(4 * nEmbd * nEmbd + 3 * nEmbd * nFf + 2 * nEmbd) * sizeof(float);
    ggml_init_params tensorParams{};
    tensorParams.mem_size = size_t(2 * nVocab * nEmbd) * sizeof(ggml_fp16_t) + nLayer * layerBytes
                            + nEmbd * sizeof(float) + 64 * ggml_tensor_overhead() + (1 << 20);
    const std::unique_ptr<ggml_context, GgmlFree> tensors(ggml_init(tensorParams));
    if (!tensors)
        return fail("cannot allocate the tensors");
    std::mt19937 random(20261221);
    std::vector<ggml_tensor*> all;
    auto make = [&](const std::string& name, ggml_type type, int64_t ne0, int64_t ne1) {
        ggml_tensor* tensor = ne1 > 0 ? ggml_new_tensor_2d(tensors.get(), type, ne0, ne1)
                                      : ggml_new_tensor_1d(tensors.get(), type, ne0);
        ggml_set_name(tensor, name.c_str());
        all.push_back(tensor);
        return tensor;
    };

    const std::vector<FollowRule> rules = longAnswer ? std::vector<FollowRule>() : followRules;
    std::vector<std::pair<int64_t, int64_t>> ruleIds;
    for (const FollowRule& rule : rules) {
        const int64_t after = findToken(vocab.get(), tokensKey, nVocab, rule.after);
        const int64_t next = findToken(vocab.get(), tokensKey, nVocab, rule.next);
        if (after < 0 || next < 0)
            return fail("token missing from the vocabulary: " + (after < 0 ? rule.after : rule.next));
        ruleIds.emplace_back(after, next);
    }

    ggml_tensor* embeddings = make("token_embd.weight", GGML_TYPE_F16, nEmbd, nVocab);
    std::normal_distribution<float> noise(0.0f, weightScale);
    std::vector<float> row(nEmbd);
    for (int64_t t = 0; t < nVocab; ++t) {
        for (int i = 0; i < nEmbd; ++i)
            row[size_t(i)] = (i < sharedDims ? 1.0f : 0.0f) + noise(random);
        for (size_t r = 0; r < ruleIds.size(); ++r)
            if (ruleIds[r].first == t)
                row[sharedDims + r] += ruleTrigger;
        storeHalfRow(embeddings, t, row);
    }
    for (int layer = 0; layer < nLayer; ++layer) {
        const std::string prefix = "blk." + std::to_string(layer) + ".";
        fillOnes(make(prefix + "attn_norm.weight", GGML_TYPE_F32, nEmbd, 0));
        for (const char* name : {"attn_q", "attn_k", "attn_v", "attn_output"})
            fillNormal(make(prefix + name + ".weight", GGML_TYPE_F32, nEmbd, nEmbd), random,
                       weightScale);
        fillOnes(make(prefix + "ffn_norm.weight", GGML_TYPE_F32, nEmbd, 0));
        fillNormal(make(prefix + "ffn_gate.weight", GGML_TYPE_F32, nEmbd, nFf), random, weightScale);
        fillNormal(make(prefix + "ffn_up.weight", GGML_TYPE_F32, nEmbd, nFf), random, weightScale);
        fillNormal(make(prefix + "ffn_down.weight", GGML_TYPE_F32, nFf, nEmbd), random, weightScale);
    }
    fillOnes(make("output_norm.weight", GGML_TYPE_F32, nEmbd, 0));

    // Output rows along the shared direction: a row scaled by s gives a logit of about s.
    std::vector<float> logits(static_cast<size_t>(nVocab));
    std::uniform_real_distribution<float> baseline(-2.0f, 0.0f);
    for (float& logit : logits)
        logit = baseline(random);
    for (const auto& [text, logit] : longAnswer ? longAnswerTokens : preferredTokens) {
        const int64_t id = findToken(vocab.get(), tokensKey, nVocab, text);
        if (id < 0)
            return fail("token missing from the vocabulary: " + text);
        logits[size_t(id)] = logit;
    }
    ggml_tensor* output = make("output.weight", GGML_TYPE_F16, nEmbd, nVocab);
    for (int64_t t = 0; t < nVocab; ++t) {
        for (int i = 0; i < nEmbd; ++i)
            row[size_t(i)] = i < sharedDims ? logits[size_t(t)] / float(sharedDims) : 0.0f;
        for (size_t r = 0; r < ruleIds.size(); ++r)
            if (ruleIds[r].second == t)
                row[sharedDims + r] = ruleLift;
        storeHalfRow(output, t, row);
    }

    for (ggml_tensor* tensor : all)
        gguf_add_tensor(out.get(), tensor);
    if (!gguf_write_to_file(out.get(), argv[2], false))
        return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
