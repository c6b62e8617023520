// Tokenizes a list of words with llama.cpp's own tokenizer, for comparison with ours.
//
// Usage: llama_reference_tokens <backend folder> <vocab.gguf> <words.txt> <ids.tsv>
// Each non-empty line of words.txt (UTF-8) is one word; each output line is the word, a tab
// and its ids separated by spaces (no start or end token, the word-start mark added).
#include <ggml-backend.h>
#include <llama.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ModelFree {
    void operator()(llama_model* model) const { llama_model_free(model); }
};

int fail(const std::string& message)
{
    std::fprintf(stderr, "llama_reference_tokens: %s\n", message.c_str());
    return 1;
}

void quietLog(ggml_log_level level, const char* text, void*)
{
    if (level == GGML_LOG_LEVEL_ERROR)
        std::fputs(text, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return fail("usage: llama_reference_tokens <backend folder> <vocab.gguf> <words.txt> <ids.tsv>");

    llama_log_set(quietLog, nullptr);
    ggml_backend_load_all_from_path(argv[1]);
    llama_backend_init();

    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    const std::unique_ptr<llama_model, ModelFree> model(llama_model_load_from_file(argv[2], params));
    if (!model)
        return fail(std::string("cannot load ") + argv[2]);
    const llama_vocab* vocab = llama_model_get_vocab(model.get());

    std::ifstream words(argv[3]);
    if (!words)
        return fail(std::string("cannot read ") + argv[3]);
    std::ofstream out(argv[4]);
    if (!out)
        return fail(std::string("cannot write ") + argv[4]);

    std::string word;
    std::vector<llama_token> tokens;
    while (std::getline(words, word)) {
        if (word.empty())
            continue;
        tokens.resize(word.size() * 2 + 8);
        const int n = llama_tokenize(vocab, word.data(), int32_t(word.size()), tokens.data(),
                                     int32_t(tokens.size()), false, false);
        if (n < 0)
            return fail("tokenization failed for " + word);
        out << word << '\t';
        for (int i = 0; i < n; ++i)
            out << (i ? " " : "") << tokens[i];
        out << '\n';
    }
    llama_backend_free();
    return out.good() ? 0 : fail(std::string("cannot write ") + argv[4]);
}
