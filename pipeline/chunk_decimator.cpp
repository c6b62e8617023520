// ChunkDecimator: the decimation filter on a second thread, behind a ring of 48 kHz samples.
#include "pipeline/chunk_decimator.h"

#include "pipeline/decimation_p.h"
#include "pipeline/mix_down_p.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// The decoding thread appends to the ring and publishes the count; the filtering thread polls
// it, filters every block whose inputs are all published and releases the groups no later output
// reads. The end, a drain and room in the ring are signalled through the mutex.
struct ChunkDecimator::State {
    State(const std::vector<float>& filter, size_t expectedSamples)
        : blocks(filter), expectedSamples(expectedSamples)
    {
        // Room for several blocks and two of the longest packets beyond what a block reads.
        while (groups < 4 * (BlockFilter::kBlock + 2 * blocks.reach) + 4 * 5760)
            groups *= 2;
        ring.reset(new float[size_t(3 * groups)]);
    }

    // Samples the next block needs: its last output's last input, counting from one.
    size_t blockNeeds(long next) const { return size_t(3 * (next + BlockFilter::kBlock - 1) + blocks.half + 1); }

    void grow(long end)
    {
        if (size_t(end) > output.capacity())
            output.reserve(std::max(2 * output.capacity(), size_t(end) + 8 * BlockFilter::kBlock));
        output.resize(size_t(end));
    }

    // Waits until the samples up to end fit in the ring; false when the filtering thread has ended.
    bool waitForRoom(size_t end);

    void run()
    {
        try {
            filterAll();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        room.notify_all();
    }

    void filterAll()
    {
        output.reserve(expectedSamples / 3);
        const RingInput input{ring.get(), groups - 1};
        const long reach = blocks.reach;
        long next = reach;   // first output not yet filtered
        bool leading = reach == 0;
        size_t known = 0;
        for (;;) {
            const size_t needs = leading ? blockNeeds(next) : size_t(3 * (reach - 1) + blocks.half + 1);
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait_for(lock, std::chrono::microseconds(500),
                              [&] { return finished || drainWanted || published.load() >= needs; });
                if (finished) {
                    if (abandoned)
                        return;
                    known = published.load();
                    break;
                }
                drainWanted = false;
                known = published.load();
            }
            // Leading edges read samples 0 up to their last input only, whatever the final length.
            if (!leading && known >= needs) {
                grow(reach);
                for (long i = 0; i < reach; ++i)
                    output[size_t(i)] = edgeSample(blocks.filter, input, long(known), i);
                leading = true;
            }
            if (leading) {
                long end = next;
                while (blockNeeds(end) <= known)
                    end += BlockFilter::kBlock;
                if (end > next) {
                    grow(end);
                    blocks.run(input, long(known), next, end, output.data());
                    next = end;
                    released.store(size_t(3 * (next - reach)), std::memory_order_release);
                }
            }
            caughtUp.store(known, std::memory_order_release);
            { const std::lock_guard<std::mutex> lock(mutex); }
            room.notify_all();
        }
        const long n = long(known);
        if (n < 3) {
            output.clear();
            return;
        }
        grow(n / 3);
        if (!leading) {
            for (long i = 0; i < std::min(reach, n / 3); ++i)
                output[size_t(i)] = edgeSample(blocks.filter, input, n, i);
        }
        decimateTail(blocks, input, n, next, output.data());
    }

    BlockFilter blocks;
    const size_t expectedSamples;
    long groups = 65536;           // ring size in groups of three, a power of two
    std::unique_ptr<float[]> ring;
    std::vector<float> output;     // the filtering thread's until it ends
    std::exception_ptr failure;
    size_t written = 0;            // the decoding thread's count of samples appended

    std::atomic<size_t> published{0};   // samples in the ring
    std::atomic<size_t> released{0};    // samples below this are read no more
    std::atomic<size_t> caughtUp{0};    // published count last filtered as far as it allows
    std::mutex mutex;
    std::condition_variable wake;       // the filtering thread: the end or a drain
    std::condition_variable room;       // the decoding thread: room in the ring, a drain done, the end
    bool finished = false;
    bool abandoned = false;             // finished without the last outputs
    bool drainWanted = false;
    bool ended = false;                 // the filtering thread has returned
    std::thread thread;
};

ChunkDecimator::ChunkDecimator(const std::vector<float>& filter, size_t expectedSamples)
    : state(std::make_unique<State>(filter, expectedSamples))
{
    state->thread = std::thread([s = state.get()] { s->run(); });
}

ChunkDecimator::~ChunkDecimator()
{
    if (!state || !state->thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->abandoned = true;
    }
    state->wake.notify_one();
    state->thread.join();
}

bool ChunkDecimator::State::waitForRoom(size_t end)
{
    const size_t capacity = size_t(3 * groups);
    if (end <= released.load(std::memory_order_acquire) + capacity)
        return true;
    std::unique_lock<std::mutex> lock(mutex);
    room.wait(lock, [&] { return ended || end <= released.load() + capacity; });
    return !ended;
}

bool ChunkDecimator::append(const float* pcm, size_t frames, int channels)
{
    State& s = *state;
    const size_t capacity = size_t(3 * s.groups);
    while (frames > 0) {
        const size_t take = std::min(frames, capacity / 4);
        if (!s.waitForRoom(s.written + take))
            return false;
        const size_t at = s.written % capacity;
        const size_t before = std::min(take, capacity - at);
        mixDown(pcm, before, channels, s.ring.get() + at);
        mixDown(pcm + before * size_t(channels), take - before, channels, s.ring.get());
        commit(take);
        pcm += take * size_t(channels);
        frames -= take;
    }
    return true;
}

float* ChunkDecimator::place(size_t frames)
{
    State& s = *state;
    const size_t capacity = size_t(3 * s.groups);
    const size_t at = s.written % capacity;
    if (capacity - at < frames || frames > capacity / 4 || !s.waitForRoom(s.written + frames))
        return nullptr;
    return s.ring.get() + at;
}

void ChunkDecimator::commit(size_t frames)
{
    State& s = *state;
    s.written += frames;
    s.published.store(s.written, std::memory_order_release);
}

void ChunkDecimator::drain()
{
    State& s = *state;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.drainWanted = true;
    s.wake.notify_one();
    s.room.wait(lock, [&] { return s.ended || s.caughtUp.load() >= s.written; });
}

std::vector<float> ChunkDecimator::finish()
{
    State& s = *state;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.finished = true;
    }
    s.wake.notify_one();
    s.thread.join();
    if (s.failure)
        std::rethrow_exception(s.failure);
    return std::move(s.output);
}
