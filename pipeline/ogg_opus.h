// The one way the server turns an Ogg Opus chunk into 16 kHz mono samples.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Decodes a single-stream Ogg Opus file to 48 kHz mono; channels are averaged and the
// pre-skip removed. False with a French error; decoded audio is bounded to kMaxDecodedSamples.
bool decodeOggOpus(const char* data, size_t size, std::vector<float>& samples, std::string& error);

// 127-tap Blackman-windowed low-pass at 0.15 of the input rate, taps summing to 1.
std::vector<float> makeDecimationFilter();

// Filters 48 kHz samples and keeps every third one (16 kHz), without delay.
std::vector<float> decimateBy3(const std::vector<float>& filter, const std::vector<float>& input);

// decodeOggOpus, then decimateBy3 with filter on success: the same samples and the same errors,
// the decimation running on a second thread while the packets are decoded. On failure samples
// is left empty and no thread is left running.
bool decodeOggOpusAt16k(const std::vector<float>& filter, const char* data, size_t size, std::vector<float>& samples,
                        std::string& error);

// Five minutes at 48 kHz: far above a 30-second chunk, far below what tiny packets can expand to.
inline constexpr size_t kMaxDecodedSamples = size_t(48000) * 300;

// decimateBy3 of the samples appended, filtered on a thread of its own as they arrive. The 48 kHz
// samples pass through a ring that the appending thread waits on when the filter falls behind.
// All calls are made from one thread, the one that constructed it; the destructor stops and joins.
class ChunkDecimator {
public:
    // Starts the thread (std::system_error when none can be had). expectedSamples sizes the output.
    explicit ChunkDecimator(const std::vector<float>& filter, size_t expectedSamples = 0);
    ~ChunkDecimator();
    ChunkDecimator(const ChunkDecimator&) = delete;
    ChunkDecimator& operator=(const ChunkDecimator&) = delete;

    // Appends frames of interleaved channels, each frame mixed down as decodeOggOpus does.
    // False when the thread has failed; finish then throws what it threw.
    bool append(const float* pcm, size_t frames, int channels);
    // Room for up to frames mono samples written in place, waiting for the thread when the ring is
    // full; null when they would wrap around it or the thread has failed (append them instead).
    float* place(size_t frames);
    // Appends the frames mono samples written at place(), as they are.
    void commit(size_t frames);
    // Waits until the thread has filtered every output that the samples so far allow.
    void drain();
    // The 16 kHz samples of everything appended; call once.
    std::vector<float> finish();

private:
    struct State;
    std::unique_ptr<State> state;
};
