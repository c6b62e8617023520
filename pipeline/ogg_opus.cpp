// Ogg Opus decoding with libogg and libopus, and the 48 kHz to 16 kHz decimation.
// In order: the packet decoder and the Ogg reader shared by both decoding calls; the filter and
// its block kernel; decimateBy3; ChunkDecimator (the filter on a second thread behind a ring of
// samples); decodeOggOpusAt16k.
#include "pipeline/ogg_opus.h"

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

struct OpusDecoderDeleter {
    void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
};
using OpusDecoderPtr = std::unique_ptr<OpusDecoder, OpusDecoderDeleter>;

// libogg states released on every path.
struct OggStates {
    ogg_sync_state sync;
    ogg_stream_state stream;
    bool hasStream = false;
    OggStates() { ogg_sync_init(&sync); }
    ~OggStates()
    {
        if (hasStream)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
};

struct OpusHead {
    int channels = 0;
    int preSkip = 0;
};

bool readOpusHead(const ogg_packet& packet, OpusHead& head)
{
    if (packet.bytes < 19 || std::memcmp(packet.packet, "OpusHead", 8) != 0)
        return false;
    head.channels = packet.packet[9];
    head.preSkip = packet.packet[10] | (packet.packet[11] << 8);
    const int mappingFamily = packet.packet[18];
    return (head.channels == 1 || head.channels == 2) && mappingFamily == 0;
}

// One sample a frame: the channels added in order from 0 in single precision, then divided by
// their count (a division by 1 or 2 is exactly a product by 1 or 0.5).
void mixDown(const float* pcm, size_t frames, int channels, float* out)
{
    if (channels == 1) {
        for (size_t f = 0; f < frames; ++f)
            out[f] = 0.0f + pcm[f];
        return;
    }
    for (size_t f = 0; f < frames; ++f)
        out[f] = ((0.0f + pcm[2 * f]) + pcm[2 * f + 1]) * 0.5f;
}

// Decodes the packets of one stream in order into a sink: sink.direct(frames) may give room for
// that many mono samples to decode into (null otherwise), sink.commit(frames) keeps those decoded
// there, sink.append(pcm, frames, channels) takes the frames of a packet decoded apart, less the
// pre-skip. commit and append return false to stop. False with the error set.
class PacketDecoder {
public:
    template <class Sink>
    bool handle(const ogg_packet& packet, std::string& error, Sink& sink)
    {
        const long number = count++;
        if (number == 0) {
            int err = 0;
            if (readOpusHead(packet, head))
                decoder.reset(opus_decoder_create(48000, head.channels, &err));
            toSkip = size_t(head.preSkip);
            if (!decoder || err != 0) {
                decoder.reset();
                error = "en-tête OpusHead absent ou non pris en charge";
                return false;
            }
            return true;
        }
        if (number == 1) {
            if (packet.bytes < 8 || std::memcmp(packet.packet, "OpusTags", 8) != 0) {
                error = "en-tête OpusTags absent";
                return false;
            }
            return true;
        }
        float pcm[5760 * 2];   // one packet's frames, 120 ms of two channels
        float* const direct = toSkip == 0 && head.channels == 1 ? sink.direct(5760) : nullptr;
        const int frames = opus_decode_float(decoder.get(), packet.packet, opus_int32(packet.bytes),
                                             direct ? direct : pcm, 5760, 0);
        if (frames < 0) {
            error = std::string("paquet Opus corrompu (") + opus_strerror(frames) + ")";
            return false;
        }
        if (decoded + size_t(frames) > kMaxDecodedSamples) {
            error = "audio décodé trop long (plus de 5 minutes)";
            return false;
        }
        decoded += size_t(frames);
        if (direct)
            return sink.commit(size_t(frames));
        // The pre-skip is left out here rather than removed from the front at the end.
        const size_t skip = std::min(size_t(frames), toSkip);
        toSkip -= skip;
        if (size_t(frames) == skip)
            return true;
        return sink.append(pcm + skip * size_t(head.channels), size_t(frames) - skip, head.channels);
    }

    bool started() const { return bool(decoder); }

private:
    long count = 0;
    size_t decoded = 0;   // samples decoded, pre-skip included
    size_t toSkip = 0;    // pre-skip samples still to leave out
    OpusHead head;
    OpusDecoderPtr decoder;
};

// Reads the Ogg pages of the file and decodes the packets of its first stream; false with the
// error set, or when the sink stopped it.
template <class Sink>
bool readOggOpus(const char* data, size_t size, std::string& error, Sink& sink)
{
    if (size == 0) {
        error = "données audio vides";
        return false;
    }
    OggStates ogg;
    char* buffer = ogg_sync_buffer(&ogg.sync, long(size));
    if (!buffer) {
        error = "données audio vides";
        return false;
    }
    std::memcpy(buffer, data, size);
    ogg_sync_wrote(&ogg.sync, long(size));

    PacketDecoder decoder;
    ogg_page page;
    for (;;) {
        const int got = ogg_sync_pageout(&ogg.sync, &page);
        if (got == 0)
            break;
        if (got < 0)
            continue;
        if (!ogg.hasStream) {
            ogg_stream_init(&ogg.stream, ogg_page_serialno(&page));
            ogg.hasStream = true;
        }
        if (ogg_stream_pagein(&ogg.stream, &page) != 0) {
            error = "flux Ogg inattendu (autre flux ou page illisible)";
            return false;
        }
        ogg_packet packet;
        while (ogg_stream_packetout(&ogg.stream, &packet) == 1) {
            if (!decoder.handle(packet, error, sink))
                return false;
        }
    }
    if (!decoder.started()) {
        error = "aucun flux Ogg Opus dans les données";
        return false;
    }
    return true;
}

} // namespace

namespace {

// The 48 kHz samples of decodeOggOpus, each packet mixed down as it comes.
struct SampleSink {
    std::vector<float>& samples;
    size_t reserve;

    float* direct(size_t) { return nullptr; }
    bool commit(size_t) { return true; }
    bool append(const float* pcm, size_t frames, int channels)
    {
        if (samples.capacity() == 0)
            samples.reserve(reserve);
        const size_t at = samples.size();
        samples.resize(at + frames);
        mixDown(pcm, frames, channels, samples.data() + at);
        return true;
    }
};

} // namespace

bool decodeOggOpus(const char* data, size_t size, std::vector<float>& samples, std::string& error)
{
    samples.clear();
    // Room for about 32 kbit/s of speech once the stream is known to be Opus.
    SampleSink sink{samples, std::min(size * 12, kMaxDecodedSamples)};
    return readOggOpus(data, size, error, sink);
}

std::vector<float> makeDecimationFilter()
{
    constexpr int kTaps = 127;
    constexpr double kPi = 3.141592653589793;
    constexpr double kCutoff = 0.9424777960769379;   // 0.3 pi
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<float> taps(kTaps);
    double sum = 0.0;
    for (int i = 0; i < kTaps; ++i) {
        const int k = i - 63;
        const double ideal = k == 0 ? 0.3 : std::sin(kCutoff * k) / (kPi * k);
        const double window = 0.42 - 0.5 * std::cos(kTwoPi * i / 126) + 0.08 * std::cos(2 * kTwoPi * i / 126);
        const double product = ideal * window;
        taps[size_t(i)] = float(product);
        sum += product;
    }
    for (float& tap : taps)
        tap = float(double(tap) / sum);
    return taps;
}

namespace {

// Input samples held in one array.
struct WholeInput {
    const float* x;
    // Input 3j, and how many groups of three follow it contiguously.
    const float* groups(long j, long& run) const
    {
        run = LONG_MAX;
        return x + 3 * j;
    }
    float at(long index) const { return x[index]; }
};

// Input samples held in a ring of mask + 1 groups of three: sample 3j + p sits in group j & mask.
struct RingInput {
    const float* x;
    long mask;
    const float* groups(long j, long& run) const
    {
        const long g = j & mask;
        run = mask + 1 - g;
        return x + 3 * g;
    }
    float at(long index) const { return x[3 * ((index / 3) & mask) + index % 3]; }
};

// Output i as the plain sum over the taps whose input index lies inside the first n samples.
template <class Input>
float edgeSample(const std::vector<float>& filter, const Input& input, long n, long i)
{
    const long taps = long(filter.size());
    const long centre = 3 * i + taps / 2;
    const long firstTap = std::max(0L, centre - (n - 1));
    const long lastTap = std::min(taps - 1, centre);
    float sum = 0.0f;
    for (long m = firstTap; m <= lastTap; ++m)
        sum += filter[size_t(m)] * input.at(centre - m);
    return sum;
}

// Sixteen floats, read from and written to any float's address.
using Lanes = float __attribute__((vector_size(64)));

inline void loadLanes(Lanes& lanes, const float* from)
{
    std::memcpy(&lanes, from, sizeof lanes);
}

inline void storeLanes(float* to, const Lanes& lanes)
{
    std::memcpy(to, &lanes, sizeof lanes);
}

// out[b] = sum over m in order of filter[m] * tapInputs[m][b], for b < count. Sixty-four outputs
// at a time keep their sums in registers across all the taps; each lane adds its own terms in
// order, so every output is the plain sum. The file is built without contraction, so a product
// and its sum are rounded apart everywhere.
__attribute__((target_clones("avx512f", "avx2", "default")))
void filterBlock(const float* filter, long taps, const float* const* tapInputs, long count, float* out)
{
    long b = 0;
    for (; b + 64 <= count; b += 64) {
        Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
        for (long m = 0; m < taps; ++m) {
            const float* x = tapInputs[m] + b;
            const float h = filter[m];
            Lanes x0, x1, x2, x3;
            loadLanes(x0, x);
            loadLanes(x1, x + 16);
            loadLanes(x2, x + 32);
            loadLanes(x3, x + 48);
            s0 = s0 + h * x0;
            s1 = s1 + h * x1;
            s2 = s2 + h * x2;
            s3 = s3 + h * x3;
        }
        storeLanes(out + b, s0);
        storeLanes(out + b + 16, s1);
        storeLanes(out + b + 32, s2);
        storeLanes(out + b + 48, s3);
    }
    for (; b + 16 <= count; b += 16) {
        Lanes s = {};
        for (long m = 0; m < taps; ++m) {
            Lanes x;
            loadLanes(x, tapInputs[m] + b);
            s = s + filter[m] * x;
        }
        storeLanes(out + b, s);
    }
    for (; b < count; ++b) {
        float s = 0.0f;
        for (long m = 0; m < taps; ++m)
            s += filter[m] * tapInputs[m][b];
        out[b] = s;
    }
}

// The outputs whose every tap falls inside the input, a block at a time. A block's inputs are
// split into three phases, x[3j + p] at column p, entry j - j0, so that for one tap the inputs
// of consecutive outputs are consecutive.
class BlockFilter {
public:
    static constexpr long kBlock = 1024;

    explicit BlockFilter(const std::vector<float>& filter)
        : filter(filter), taps(long(filter.size())), half(taps / 2), reach((half + 2) / 3),
          stride(kBlock + 2 * reach), buffer(size_t(3 * stride)), tapInputs(filter.size())
    {
        for (long m = 0; m < taps; ++m) {
            const long offset = half - m;                 // input index = 3i + offset
            const long p = ((offset % 3) + 3) % 3;
            tapInputs[size_t(m)] = buffer.data() + p * stride + reach + (offset - p) / 3;
        }
    }

    const std::vector<float>& filter;
    const long taps;
    const long half;
    const long reach;   // phase entries each side of an output; also the first inside output

    // The last inside output of n samples (below first when there is none).
    long last(long n) const { return (n - 1 - half) / 3; }

    // Outputs from .. to - 1 into out[from ..], reading only the first limit samples (those past
    // it count as zero, and no tap of an output reads past its last input).
    template <class Input>
    void run(const Input& input, long limit, long from, long to, float* out)
    {
        for (long start = from; start < to; start += kBlock) {
            const long count = std::min(kBlock, to - start);
            split(input, limit, start - reach, count + 2 * reach);
            filterBlock(filter.data(), taps, tapInputs.data(), count, out + start);
        }
    }

private:
    template <class Input>
    void split(const Input& input, long limit, long j0, long length)
    {
        float* const c0 = buffer.data();
        float* const c1 = c0 + stride;
        float* const c2 = c1 + stride;
        // Whole groups of three below the limit in one pass, the rest one by one.
        const long whole = std::max(0L, std::min(length, (limit - 3 * j0) / 3));
        for (long k = 0; k < whole;) {
            long run = 0;
            const float* x = input.groups(j0 + k, run);
            const long end = k + std::min(run, whole - k);
            for (; k < end; ++k, x += 3) {
                c0[k] = x[0];
                c1[k] = x[1];
                c2[k] = x[2];
            }
        }
        for (long k = whole; k < length; ++k) {
            for (long p = 0; p < 3; ++p) {
                const long index = 3 * (j0 + k) + p;
                buffer[size_t(p * stride + k)] = index < limit ? input.at(index) : 0.0f;
            }
        }
    }

    const long stride;
    std::vector<float> buffer;
    std::vector<const float*> tapInputs;
};

// Outputs from .. count - 1 of n samples, the inside from `from` on and the edges after it.
template <class Input>
void decimateTail(BlockFilter& blocks, const Input& input, long n, long from, float* out)
{
    const long count = n / 3;
    const long last = blocks.last(n);
    blocks.run(input, n, from, last + 1, out);
    for (long i = std::max(from, last + 1); i < count; ++i)
        out[i] = edgeSample(blocks.filter, input, n, i);
}

} // namespace

std::vector<float> decimateBy3(const std::vector<float>& filter, const std::vector<float>& input)
{
    const long n = long(input.size());
    if (n < 3)
        return {};
    const long count = n / 3;
    std::vector<float> output(static_cast<size_t>(count));
    BlockFilter blocks(filter);
    const WholeInput whole{input.data()};
    for (long i = 0; i < std::min(blocks.reach, count); ++i)
        output[size_t(i)] = edgeSample(filter, whole, n, i);
    decimateTail(blocks, whole, n, blocks.reach, output.data());
    return output;
}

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

bool decodeOggOpusAt16k(const std::vector<float>& filter, const char* data, size_t size, std::vector<float>& samples,
                        std::string& error)
{
    samples.clear();
    std::optional<ChunkDecimator> decimator;
    try {
        // About 16 kbit/s or more of speech.
        decimator.emplace(filter, std::min(size * 24, kMaxDecodedSamples));
    } catch (const std::system_error&) {
        // No second thread to be had: one step after the other.
        std::vector<float> samples48k;
        if (!decodeOggOpus(data, size, samples48k, error))
            return false;
        samples = decimateBy3(filter, samples48k);
        return true;
    }
    // Mono packets are decoded straight into the ring: a sample's sign of zero, all that the
    // mixdown of one channel changes, never changes a filtered sample.
    struct Sink {
        ChunkDecimator& decimator;
        bool stopped = false;
        float* direct(size_t frames) { return decimator.place(frames); }
        bool commit(size_t frames)
        {
            decimator.commit(frames);
            return true;
        }
        bool append(const float* pcm, size_t frames, int channels)
        {
            stopped = !decimator.append(pcm, frames, channels);
            return !stopped;
        }
    } sink{*decimator};
    const bool ok = readOggOpus(data, size, error, sink);
    const bool stopped = sink.stopped;
    if (stopped)
        decimator->finish();   // throws what the filtering thread threw
    if (!ok)
        return false;
    samples = decimator->finish();
    return true;
}
