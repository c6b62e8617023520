// The chunk decimator: decimateBy3 on a thread of its own, fed while the packets are decoded.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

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
