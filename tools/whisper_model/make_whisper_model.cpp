// make_whisper_model writes a tiny random-weight Whisper model in the legacy ggml format.
//
// The encoder and the decoder blocks hold small random weights. The decoder's final layer norm
// has a zero gain, so its output is the constant bias vector and the logits are fixed: after
// whisper.cpp's timestamp rules, every 30 s window decodes as
//   " Bonjour" <|30.00|> <|30.00|> <|endoftext|>
// (or " Bonjour" <|endoftext|> without timestamps), each choice with probability ~1, so no
// temperature fallback runs and a window costs one encoder pass and four decoder steps.
//
// Usage: make_whisper_model <output file>
#include "ggml_file_writer.h"
#include "mel_filters.h"
#include "stand_in_vocabulary.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Header fields in file order.
struct Hyperparameters {
    int32_t n_vocab = 51865; // multilingual: 99 languages
    int32_t n_audio_ctx = 1500;
    int32_t n_audio_state = 64;
    int32_t n_audio_head = 2;
    int32_t n_audio_layer = 2;
    int32_t n_text_ctx = 448;
    int32_t n_text_state = 64;
    int32_t n_text_head = 2;
    int32_t n_text_layer = 1; // two text layers would mark a distilled model
    int32_t n_mels = 80;
    int32_t ftype = 1; // F16 matrices
};

constexpr uint32_t kGgmlMagic = 0x67676d6c;
constexpr int kSampleRate = 16000;
constexpr int kFftBins = 201; // 400-point FFT

// Token ids that whisper.cpp assigns to a 51865-token vocabulary.
constexpr int kEndOfText = kTextTokenCount;
constexpr int kTimestampBegin = 50364;
constexpr int kLastTimestamp = kTimestampBegin + 1500; // <|30.00|>

// Logit of each scripted token; every other token's logit is exactly 0. Their order is what
// the timestamp rules need: end-of-text is masked on the first step, so the word comes first;
// then the window-closing timestamp beats every text token; after the timestamp pair only text
// is allowed and end-of-text beats the word.
constexpr float kScale = 60.0f;
constexpr float kWordLogit = 30.0f;
constexpr float kEndLogit = 45.0f;
constexpr float kTimestampLogit = 60.0f;

class ModelWriter {
public:
    ModelWriter(GgmlFileWriter& file, const Hyperparameters& hp) : m_file(file), m_hp(hp) {}

    void writeAll()
    {
        writeHeader();
        writeEncoder();
        writeDecoder();
    }

private:
    GgmlType matrixType() const { return m_hp.ftype == 1 ? GgmlType::F16 : GgmlType::F32; }

    std::vector<float> random(size_t count, float deviation)
    {
        std::normal_distribution<float> normal(0.0f, deviation);
        std::vector<float> values(count);
        for (float& v : values) {
            v = normal(m_rng);
        }
        return values;
    }

    static std::vector<float> filled(size_t count, float value) { return std::vector<float>(count, value); }

    void vector(const std::string& name, int32_t size, float value)
    {
        m_file.writeTensor(name, {size}, GgmlType::F32, filled(size_t(size), value));
    }

    // A [in, out] projection with weights scaled to its fan-in.
    void matrix(const std::string& name, int32_t in, int32_t out)
    {
        m_file.writeTensor(name, {in, out}, matrixType(),
                           random(size_t(in) * size_t(out), 0.5f / std::sqrt(float(in))));
    }

    void layerNorm(const std::string& prefix, int32_t size)
    {
        vector(prefix + ".weight", size, 1.0f);
        vector(prefix + ".bias", size, 0.0f);
    }

    void attention(const std::string& prefix, int32_t state)
    {
        matrix(prefix + ".query.weight", state, state);
        vector(prefix + ".query.bias", state, 0.0f);
        matrix(prefix + ".key.weight", state, state);
        matrix(prefix + ".value.weight", state, state);
        vector(prefix + ".value.bias", state, 0.0f);
        matrix(prefix + ".out.weight", state, state);
        vector(prefix + ".out.bias", state, 0.0f);
    }

    void mlp(const std::string& prefix, int32_t state)
    {
        layerNorm(prefix + ".mlp_ln", state);
        matrix(prefix + ".mlp.0.weight", state, 4 * state);
        vector(prefix + ".mlp.0.bias", 4 * state, 0.0f);
        matrix(prefix + ".mlp.2.weight", 4 * state, state);
        vector(prefix + ".mlp.2.bias", state, 0.0f);
    }

    void writeHeader()
    {
        m_file.writeUInt32(kGgmlMagic);
        for (int32_t field : {m_hp.n_vocab, m_hp.n_audio_ctx, m_hp.n_audio_state, m_hp.n_audio_head,
                              m_hp.n_audio_layer, m_hp.n_text_ctx, m_hp.n_text_state, m_hp.n_text_head,
                              m_hp.n_text_layer, m_hp.n_mels, m_hp.ftype}) {
            m_file.writeInt32(field);
        }

        m_file.writeInt32(m_hp.n_mels);
        m_file.writeInt32(kFftBins);
        m_file.writeFloats(melFilters(m_hp.n_mels, kFftBins, kSampleRate));

        const std::vector<std::string> tokens = standInVocabulary();
        m_file.writeInt32(int32_t(tokens.size()));
        for (const std::string& token : tokens) {
            m_file.writeUInt32(uint32_t(token.size()));
            m_file.writeBytes(token);
        }
    }

    void writeEncoder()
    {
        const int32_t state = m_hp.n_audio_state;
        m_file.writeTensor("encoder.positional_embedding", {state, m_hp.n_audio_ctx}, GgmlType::F32,
                           random(size_t(state) * size_t(m_hp.n_audio_ctx), 0.02f));
        m_file.writeTensor("encoder.conv1.weight", {3, m_hp.n_mels, state}, matrixType(),
                           random(size_t(3 * m_hp.n_mels * state), 0.5f / std::sqrt(3.0f * m_hp.n_mels)));
        m_file.writeTensor("encoder.conv1.bias", {1, state}, GgmlType::F32, filled(size_t(state), 0.0f));
        m_file.writeTensor("encoder.conv2.weight", {3, state, state}, matrixType(),
                           random(size_t(3 * state * state), 0.5f / std::sqrt(3.0f * state)));
        m_file.writeTensor("encoder.conv2.bias", {1, state}, GgmlType::F32, filled(size_t(state), 0.0f));
        layerNorm("encoder.ln_post", state);

        for (int32_t i = 0; i < m_hp.n_audio_layer; ++i) {
            const std::string block = "encoder.blocks." + std::to_string(i);
            mlp(block, state);
            layerNorm(block + ".attn_ln", state);
            attention(block + ".attn", state);
        }
    }

    void writeDecoder()
    {
        const int32_t state = m_hp.n_text_state;
        m_file.writeTensor("decoder.positional_embedding", {state, m_hp.n_text_ctx}, GgmlType::F32,
                           random(size_t(state) * size_t(m_hp.n_text_ctx), 0.02f));

        // Row t is token t's embedding; its first component is the token's fixed logit / kScale.
        std::vector<float> embedding = random(size_t(state) * size_t(m_hp.n_vocab), 0.02f);
        for (int32_t t = 0; t < m_hp.n_vocab; ++t) {
            embedding[size_t(t) * size_t(state)] = 0.0f;
        }
        embedding[size_t(kSpokenToken) * size_t(state)] = kWordLogit / kScale;
        embedding[size_t(kEndOfText) * size_t(state)] = kEndLogit / kScale;
        embedding[size_t(kLastTimestamp) * size_t(state)] = kTimestampLogit / kScale;
        m_file.writeTensor("decoder.token_embedding.weight", {state, m_hp.n_vocab}, matrixType(), embedding);

        // Zero gain: the final norm outputs its bias, kScale along the first axis.
        vector("decoder.ln.weight", state, 0.0f);
        std::vector<float> bias(size_t(state), 0.0f);
        bias[0] = kScale;
        m_file.writeTensor("decoder.ln.bias", {state}, GgmlType::F32, bias);

        for (int32_t i = 0; i < m_hp.n_text_layer; ++i) {
            const std::string block = "decoder.blocks." + std::to_string(i);
            mlp(block, state);
            layerNorm(block + ".attn_ln", state);
            attention(block + ".attn", state);
            layerNorm(block + ".cross_attn_ln", state);
            attention(block + ".cross_attn", state);
        }
    }

    GgmlFileWriter& m_file;
    const Hyperparameters m_hp;
    std::mt19937 m_rng{20240611u};
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    GgmlFileWriter file(argv[1]);
    if (file.ok()) {
        ModelWriter(file, Hyperparameters()).writeAll();
    }
    if (!file.close()) {
        std::fprintf(stderr, "%s\n", file.error().c_str());
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
