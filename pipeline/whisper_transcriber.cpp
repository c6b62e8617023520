// WhisperTranscriber over the whisper.cpp C API.
#include "pipeline/whisper_transcriber.h"

#include "platform/ggml_backends.h"

#include <whisper.h>

#include <cstdio>

// unique_ptr calls this only for a non-null context, when load() replaces one or the transcriber
// is destroyed.
void WhisperTranscriber::ContextDeleter::operator()(whisper_context* context) const
{
    whisper_free(context);
}

// Returning true makes whisper_full stop early and report failure; userData is the transcriber
// that transcribe() registered.
bool whisperAbortCallback(void* userData)
{
    return static_cast<WhisperTranscriber*>(userData)->abort.load();
}

void backendLogCallback(int level, const char* text, void*)
{
    if ((level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) && text)
        std::fputs(text, stderr);
}

WhisperTranscriber::WhisperTranscriber(const std::string& modelPath) : modelPath(modelPath) {}

WhisperTranscriber::~WhisperTranscriber() = default;

bool WhisperTranscriber::load()
{
    // The captureless lambda converts the library's enum level to the int that backendLogCallback
    // takes. It is installed first so that messages from loading the backends and the model are
    // filtered too.
    whisper_log_set([](ggml_log_level level, const char* text, void* data) { backendLogCallback(level, text, data); },
                    nullptr);
    // Backends must be registered before the context is created, since the context picks its
    // devices among them.
    loadComputeBackends();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = true;
    // A failed load leaves the pointer null, which transcribe() answers with false.
    context.reset(whisper_init_from_file_with_params(modelPath.c_str(), params));
    return context != nullptr;
}

bool WhisperTranscriber::transcribe(const std::vector<float>& samples, const std::string& prompt,
                                    std::vector<WhisperSegment>& segments)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.n_threads = 4;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // The pointer borrows prompt's storage, which outlives the whisper_full call below.
    params.initial_prompt = prompt.empty() ? nullptr : prompt.c_str();
    params.language = "fr";
    params.beam_search.beam_size = 5;
    params.abort_callback = whisperAbortCallback;
    params.abort_callback_user_data = this;

    abort = false;
    if (!context)
        return false;
    if (whisper_full(context.get(), params, samples.data(), int(samples.size())) != 0)
        return false;
    // Cleared only after success, so a failed run leaves the caller's segments as they were.
    segments.clear();
    const int count = whisper_full_n_segments(context.get());
    for (int i = 0; i < count; ++i) {
        // Whisper counts time in units of 10 ms: a t0 of 150 becomes 1500 ms.
        segments.push_back({int(whisper_full_get_segment_t0(context.get(), i) * 10),
                            int(whisper_full_get_segment_t1(context.get(), i) * 10),
                            whisper_full_get_segment_text(context.get(), i)});
    }
    return true;
}
