// Checks that every external library links into one process, loads and answers.
#include <ggml-backend.h>
#include <llama-cpp.h>
#include <onnxruntime_c_api.h>
#include <whisper.h>

#include <httplib.h>
#include <ogg/ogg.h>
#include <opus.h>
#include <zip.h>
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// sherpa-onnx 1.13.8 ships no header.
extern "C" const char* SherpaOnnxGetVersionStr();

namespace {

// Calls the linked libraries just far enough to get an answer: a version, a tokenized word, an
// allocated context, an HTTP reply. The ggml, llama and whisper tests go through loadBackends()
// first; its once_flag loads the backends a single time per process, whichever tests are selected.
// ortVersion() takes the entry point as an argument, so the same question can be put to two ONNX
// Runtime copies in one process.
void loadBackends()
{
    static std::once_flag once;
    std::call_once(once, [] { ggml_backend_load_all_from_path(PLENORA_GGML_BACKEND_DIR); });
}

std::string ortVersion(const OrtApiBase* (*getApiBase)())
{
    return getApiBase()->GetVersionString();
}

TEST(Dependencies, GgmlLoadsCpuBackend)
{
    loadBackends();
    EXPECT_GT(ggml_backend_dev_count(), 0u);
    EXPECT_NE(ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU), nullptr);
}

TEST(Dependencies, LlamaTokenizesWithVocabularyOnlyModel)
{
    loadBackends();
    llama_backend_init();
    llama_model_params params = llama_model_default_params();
    // Loads the tokenizer data without any weights, which is enough to tokenize.
    params.vocab_only = true;
    llama_model_ptr model(llama_model_load_from_file(
        PLENORA_LLAMA_VOCAB_DIR "/ggml-vocab-llama-spm.gguf", params));
    ASSERT_NE(model, nullptr);
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    EXPECT_GT(llama_vocab_n_tokens(vocab), 1000);

    const std::string word = "réunion";
    std::vector<llama_token> tokens(64);
    // A buffer that is too small gives a negative count, so the check for n > 0 covers that too.
    // The two false values add no special tokens and parse none in the text.
    const int32_t n = llama_tokenize(vocab, word.data(), int32_t(word.size()), tokens.data(),
                                     int32_t(tokens.size()), false, false);
    ASSERT_GT(n, 0);
    std::string text(256, '\0');
    const int32_t len = llama_detokenize(vocab, tokens.data(), n, text.data(),
                                         int32_t(text.size()), true, false);
    ASSERT_GT(len, 0);
    // The result is a length in bytes; the rest of the 256-byte buffer is cut off before the
    // search.
    text.resize(size_t(len));
    // A search and not an equality, because this kind of tokenizer may put a space before the
    // first word.
    EXPECT_NE(text.find(word), std::string::npos) << text;
}

TEST(Dependencies, WhisperReportsSystemInfo)
{
    loadBackends();
    EXPECT_STREQ(whisper_version(), "1.9.3");
    const std::string info = whisper_print_system_info();
    EXPECT_NE(info.find("CPU"), std::string::npos) << info;
}

TEST(Dependencies, OnnxRuntimeIsVersion129)
{
    EXPECT_EQ(ortVersion(OrtGetApiBase).rfind("1.29.", 0), 0u) << ortVersion(OrtGetApiBase);
    // GetApi() gives null when the runtime is older than the header's API version.
    const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    ASSERT_NE(api, nullptr);
    OrtEnv* env = nullptr;
    OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "deps", &env);
    EXPECT_EQ(status, nullptr);
    api->ReleaseStatus(status);
    api->ReleaseEnv(env);
}

TEST(Dependencies, SherpaRunsBesideItsOwnOnnxRuntime)
{
    EXPECT_STREQ(SherpaOnnxGetVersionStr(), "1.13.8");
    // sherpa's runtime is already loaded as its dependency; look it up, do not load it.
    void* sherpaOrt = dlopen(PLENORA_SHERPA_LIB_DIR "/libonnxruntime.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(sherpaOrt, nullptr) << dlerror();
    auto getApiBase =
        reinterpret_cast<const OrtApiBase* (*)()>(dlsym(sherpaOrt, "OrtGetApiBase"));
    ASSERT_NE(getApiBase, nullptr);
    // Equal addresses would mean that both names had resolved to a single runtime.
    EXPECT_NE(getApiBase, &OrtGetApiBase);
    EXPECT_EQ(ortVersion(getApiBase), "1.28.2");
    EXPECT_EQ(ortVersion(OrtGetApiBase).rfind("1.29.", 0), 0u);
    // RTLD_NOLOAD still takes a reference on success, and this gives it back.
    dlclose(sherpaOrt);
}

TEST(Dependencies, DebianMediaAndArchiveLibrariesAnswer)
{
    EXPECT_NE(std::strstr(opus_get_version_string(), "1.3"), nullptr);
    ogg_stream_state stream;
    ASSERT_EQ(ogg_stream_init(&stream, 1), 0);
    ogg_stream_clear(&stream);
    EXPECT_NE(std::strstr(zip_libzip_version(), "1.7"), nullptr);
    // The major version sits above the lower 16 bits, so 59.x.y shifted by 16 gives 59.
    EXPECT_EQ(avformat_version() >> 16, 59u);  // FFmpeg 5.1
    EXPECT_NE(av_find_input_format("wav"), nullptr);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    // Output comes first, then input: 16 kHz float to 48 kHz 16-bit, stereo on both sides.
    EXPECT_EQ(swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &stereo,
                                  AV_SAMPLE_FMT_FLT, 16000, 0, nullptr), 0);
    swr_free(&swr);
}

TEST(Dependencies, HttplibServesOnLoopback)
{
    httplib::Server server;
    server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("pong", "text/plain");
    });
    // Binding before the thread starts makes the port known to the client and lets an early
    // connection wait instead of being refused.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/ping");
    server.stop();
    // Joined before the ASSERT, which may return: destroying a thread that is still joinable ends
    // the process.
    thread.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "pong");
}

}  // namespace
