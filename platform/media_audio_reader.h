// Reads the first audio stream of a local media file (FFmpeg) as 32-bit float PCM buffers at
// the file's own rate and channel count.
#pragma once

#include <memory>
#include <string>
#include <vector>

class MediaAudioReader final {
public:
    MediaAudioReader();
    ~MediaAudioReader();
    MediaAudioReader(const MediaAudioReader&) = delete;
    MediaAudioReader& operator=(const MediaAudioReader&) = delete;

    // Opens a file (UTF-8 path, local files only) and its first audio stream with a decoder.
    // False when it is no media file, has no audio stream, or reports 0 channels or 0 Hz.
    bool open(const std::string& path);
    int channels() const;
    int sampleRate() const;

    // Replaces buffer by the next decoded samples, interleaved; an empty buffer is a gap.
    // endOfStream is set once everything has been delivered. False when reading fails.
    bool read(std::vector<float>& buffer, bool& endOfStream);

private:
    struct State;
    std::unique_ptr<State> state;
};
