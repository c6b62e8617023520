// Writes the SentencePiece Unigram vocabulary of a GGUF file as a tokenizer.json.
//
// Usage: gguf_vocab_to_json <vocab.gguf> <tokenizer.json>
// The vocabulary array keeps the GGUF token order, so a piece's index is its GGUF id; the
// control, unknown and user-defined tokens are listed again under "added_tokens".
#include <gguf.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <memory>

namespace {

// Deleter that ties the GGUF context to its smart pointer, so each early return in main below also
// frees it.
struct GgufFree {
    void operator()(gguf_context* context) const { gguf_free(context); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufFree>;

// Token types of the GGUF vocabulary that are not ordinary pieces.
constexpr int32_t tokenTypeUnknown = 2;
constexpr int32_t tokenTypeControl = 3;
constexpr int32_t tokenTypeUserDefined = 4;

// Returns the exit status 1 itself, so main can print the message and leave in a single return
// statement.
int fail(const char* message)
{
    std::fprintf(stderr, "gguf_vocab_to_json: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: gguf_vocab_to_json <vocab.gguf> <tokenizer.json>");

    gguf_init_params params{};
    // Only the metadata is wanted: with no_alloc set and no ggml context asked for, the tensor
    // data stays unread.
    params.no_alloc = true;
    params.ctx = nullptr;
    const GgufPtr gguf(gguf_init_from_file(argv[1], params));
    if (!gguf)
        return fail("cannot read the GGUF file");

    const int64_t modelKey = gguf_find_key(gguf.get(), "tokenizer.ggml.model");
    // The value's type is tested before the string is read, because gguf's typed getters abort the
    // process on a mismatch. The || order therefore matters.
    if (modelKey < 0 || gguf_get_kv_type(gguf.get(), modelKey) != GGUF_TYPE_STRING
        || std::string(gguf_get_val_str(gguf.get(), modelKey)) != "t5")
        return fail("not a SentencePiece Unigram vocabulary (tokenizer.ggml.model is not \"t5\")");

    const int64_t tokensKey = gguf_find_key(gguf.get(), "tokenizer.ggml.tokens");
    const int64_t scoresKey = gguf_find_key(gguf.get(), "tokenizer.ggml.scores");
    const int64_t typesKey = gguf_find_key(gguf.get(), "tokenizer.ggml.token_type");
    // The element types are checked here because the arrays are later read through raw float and
    // int32_t pointers, which would misread any other type.
    if (tokensKey < 0 || scoresKey < 0 || typesKey < 0
        || gguf_get_arr_type(gguf.get(), scoresKey) != GGUF_TYPE_FLOAT32
        || gguf_get_arr_type(gguf.get(), typesKey) != GGUF_TYPE_INT32)
        return fail("tokens, scores or token types missing");
    const size_t count = gguf_get_arr_n(gguf.get(), tokensKey);
    // The loop indexes all three arrays with this one count, so equal lengths keep it inside each
    // of them.
    if (gguf_get_arr_n(gguf.get(), scoresKey) != count || gguf_get_arr_n(gguf.get(), typesKey) != count)
        return fail("tokens, scores and token types differ in length");
    // Both pointers refer to memory owned by the GGUF context and stay valid only as long as it
    // lives.
    const auto* scores = static_cast<const float*>(gguf_get_arr_data(gguf.get(), scoresKey));
    const auto* types = static_cast<const int32_t*>(gguf_get_arr_data(gguf.get(), typesKey));

    QJsonArray vocab;
    QJsonArray added;
    for (size_t id = 0; id < count; ++id) {
        const QString piece = QString::fromUtf8(gguf_get_arr_str(gguf.get(), tokensKey, id));
        // Each token is appended, special or not, since skipping one would shift the index of
        // those after it. The score is widened from float to double without loss.
        vocab.append(QJsonArray{piece, double(scores[id])});
        // A control token at id 1, for example, ends up both as vocab[1] and as an added token
        // with id 1.
        if (types[id] == tokenTypeUnknown || types[id] == tokenTypeControl
            || types[id] == tokenTypeUserDefined)
            added.append(QJsonObject{{QStringLiteral("id"), qint64(id)}, {QStringLiteral("content"), piece},
                                     {QStringLiteral("special"), true}});
    }

    QJsonObject model{{QStringLiteral("type"), QStringLiteral("Unigram")}, {QStringLiteral("vocab"), vocab}};
    const int64_t unkKey = gguf_find_key(gguf.get(), "tokenizer.ggml.unknown_token_id");
    // Presence is judged by the key's index, not by the id, since 0 is a valid token id. Without
    // the key, unk_id is left out. It must be inserted before root is built, because root takes
    // its own copy of model.
    if (unkKey >= 0)
        model.insert(QStringLiteral("unk_id"), qint64(gguf_get_val_u32(gguf.get(), unkKey)));
    const QJsonObject root{{QStringLiteral("version"), QStringLiteral("1.0")},
                           {QStringLiteral("added_tokens"), added},
                           {QStringLiteral("model"), model}};

    QFile out(QString::fromLocal8Bit(argv[2]));
    // The flush pushes buffered bytes out now, so that a late failure such as a full disk still
    // changes the exit status instead of being lost when the file closes.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0
        || !out.flush())
        return fail("cannot write the tokenizer file");
    std::printf("%zu pieces written to %s\n", count, argv[2]);
    return 0;
}
