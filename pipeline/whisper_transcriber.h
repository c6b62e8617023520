// The process's one Whisper context: loading the model and transcribing 16 kHz samples.
//
// Not safe for concurrent use: only the transcription thread calls transcribe().
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct whisper_context;

struct WhisperSegment {
    int startMs = 0;            // from the start of the chunk
    int endMs = 0;
    std::string text;
};

class WhisperTranscriber final {
public:
    explicit WhisperTranscriber(const std::string& modelPath);
    ~WhisperTranscriber();
    WhisperTranscriber(const WhisperTranscriber&) = delete;
    WhisperTranscriber& operator=(const WhisperTranscriber&) = delete;

    bool load();
    bool transcribe(const std::vector<float>& samples, const std::string& prompt, std::vector<WhisperSegment>& segments);

private:
    friend bool whisperAbortCallback(void* userData);

    struct ContextDeleter {
        void operator()(whisper_context* context) const;
    };

    std::string modelPath;
    std::unique_ptr<whisper_context, ContextDeleter> context;
    std::atomic<bool> abort{false};   // never set: a transcription runs to its end
};

bool whisperAbortCallback(void* userData);
// Whisper's and ggml's messages: warnings and errors to standard error, the rest dropped.
void backendLogCallback(int level, const char* text, void* userData);
