// Ogg Opus decoding with libogg and libopus, and the 48 kHz to 16 kHz decimation.
#include "pipeline/ogg_opus.h"

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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
void mixDown(const float* pcm, int frames, int channels, float* out)
{
    if (channels == 1) {
        for (int f = 0; f < frames; ++f)
            out[f] = 0.0f + pcm[f];
        return;
    }
    for (int f = 0; f < frames; ++f)
        out[f] = ((0.0f + pcm[2 * f]) + pcm[2 * f + 1]) * 0.5f;
}

// Decodes the packets of one page's worth; false with the error set.
class PacketDecoder {
public:
    bool handle(const ogg_packet& packet, std::vector<float>& samples, std::string& error)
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
        const std::unique_ptr<float[]> pcm(new float[size_t(5760) * 2]);
        const int frames = opus_decode_float(decoder.get(), packet.packet, opus_int32(packet.bytes), pcm.get(), 5760, 0);
        if (frames < 0) {
            error = std::string("paquet Opus corrompu (") + opus_strerror(frames) + ")";
            return false;
        }
        if (decoded + size_t(frames) > kMaxDecodedSamples) {
            error = "audio décodé trop long (plus de 5 minutes)";
            return false;
        }
        decoded += size_t(frames);
        // The pre-skip is left out here rather than removed from the front at the end.
        const size_t skip = std::min(size_t(frames), toSkip);
        toSkip -= skip;
        const size_t at = samples.size();
        samples.resize(at + size_t(frames) - skip);
        mixDown(pcm.get() + skip * size_t(head.channels), frames - int(skip), head.channels, samples.data() + at);
        return true;
    }

    bool started() const { return bool(decoder); }

private:
    long count = 0;
    size_t decoded = 0;   // samples decoded, pre-skip included
    size_t toSkip = 0;    // pre-skip samples still to leave out
    OpusHead head;
    OpusDecoderPtr decoder;
};

} // namespace

bool decodeOggOpus(const char* data, size_t size, std::vector<float>& samples, std::string& error)
{
    samples.clear();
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
            if (!decoder.handle(packet, samples, error))
                return false;
            // Room for about 32 kbit/s of speech once the stream is known to be Opus.
            if (samples.capacity() == 0 && decoder.started())
                samples.reserve(std::min(size * 12, kMaxDecodedSamples));
        }
    }
    if (!decoder.started()) {
        error = "aucun flux Ogg Opus dans les données";
        return false;
    }
    return true;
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

// Output i as the plain sum over the taps whose input index lies inside the signal.
float edgeSample(const std::vector<float>& filter, const std::vector<float>& input, long i)
{
    const long n = long(input.size());
    const long taps = long(filter.size());
    const long centre = 3 * i + taps / 2;
    const long firstTap = std::max(0L, centre - (n - 1));
    const long lastTap = std::min(taps - 1, centre);
    float sum = 0.0f;
    for (long m = firstTap; m <= lastTap; ++m)
        sum += filter[size_t(m)] * input[size_t(centre - m)];
    return sum;
}

// Outputs k0 .. k0 + count - 1 of a block, four taps at a time over all of them, so that every
// output sums its taps in order while the sums of many outputs advance together; the sums
// live in acc, small enough to stay in the first-level cache. phase[p][k] is input 3 (j0 + k) + p.
// The file is built without contraction, so a product and its sum are rounded apart everywhere.
__attribute__((target_clones("avx512f", "avx2", "default")))
void decimateBlock(const float* filter, long taps, const float* const (&phase)[3], long k0, long count, float* acc)
{
    const long half = taps / 2;
    auto inputs = [&](long m) {
        const long offset = half - m;                 // input index = 3i + offset
        const long p = ((offset % 3) + 3) % 3;
        return phase[p] + k0 + (offset - p) / 3;
    };
    std::fill(acc, acc + count, 0.0f);
    long m = 0;
    for (; m + 4 <= taps; m += 4) {
        const float* x0 = inputs(m);
        const float* x1 = inputs(m + 1);
        const float* x2 = inputs(m + 2);
        const float* x3 = inputs(m + 3);
        const float h0 = filter[m];
        const float h1 = filter[m + 1];
        const float h2 = filter[m + 2];
        const float h3 = filter[m + 3];
        for (long b = 0; b < count; ++b) {
            float sum = acc[b];
            sum += h0 * x0[b];
            sum += h1 * x1[b];
            sum += h2 * x2[b];
            sum += h3 * x3[b];
            acc[b] = sum;
        }
    }
    for (; m < taps; ++m) {
        const float* x = inputs(m);
        const float h = filter[m];
        for (long b = 0; b < count; ++b)
            acc[b] += h * x[b];
    }
}

} // namespace

std::vector<float> decimateBy3(const std::vector<float>& filter, const std::vector<float>& input)
{
    const long n = long(input.size());
    if (n < 3)
        return {};
    const long taps = long(filter.size());
    const long half = taps / 2;
    const long count = n / 3;
    std::vector<float> output(static_cast<size_t>(count));

    // Outputs whose every tap falls inside the input: 3i >= half and 3i + half <= n - 1.
    const long first = (half + 2) / 3;
    const long last = (n - 1 - half) / 3;
    for (long i = 0; i < std::min(first, count); ++i)
        output[size_t(i)] = edgeSample(filter, input, i);
    for (long i = std::max(first, last + 1); i < count; ++i)
        output[size_t(i)] = edgeSample(filter, input, i);
    if (first > last)
        return output;

    // The inside, a block at a time, in three phases x[3j + p] = phase[p][j - j0], so that for
    // one tap the inputs of consecutive outputs are consecutive.
    constexpr long kBlock = 1024;
    const long reach = (half + 2) / 3;                // phase entries each side of an output
    std::vector<float> buffer(size_t(3 * (kBlock + 2 * reach)));
    long start = first;
    while (start <= last) {
        const long count = std::min(kBlock, last + 1 - start);
        const long j0 = start - reach;
        const long length = count + 2 * reach;
        const float* phase[3];
        float* column[3];
        for (long p = 0; p < 3; ++p) {
            column[p] = buffer.data() + p * (kBlock + 2 * reach);
            phase[p] = column[p];
        }
        // Whole groups of three inside the input in one pass, the rest (past its end) one by one.
        const float* x = input.data() + 3 * j0;
        const long whole = std::min(length, (n - 3 * j0) / 3);
        for (long k = 0; k < whole; ++k) {
            column[0][k] = x[3 * k];
            column[1][k] = x[3 * k + 1];
            column[2][k] = x[3 * k + 2];
        }
        for (long k = whole; k < length; ++k) {
            for (long p = 0; p < 3; ++p) {
                const long index = 3 * (j0 + k) + p;
                column[p][k] = index < n ? input[size_t(index)] : 0.0f;
            }
        }
        decimateBlock(filter.data(), taps, phase, reach, count, output.data() + start);
        start += count;
    }
    for (; start <= last; ++start)
        output[size_t(start)] = edgeSample(filter, input, start);
    return output;
}
