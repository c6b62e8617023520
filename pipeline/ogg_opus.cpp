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
        if (samples.size() + size_t(frames) > kMaxDecodedSamples) {
            error = "audio décodé trop long (plus de 5 minutes)";
            return false;
        }
        const size_t at = samples.size();
        samples.resize(at + size_t(frames));
        float* out = samples.data() + at;
        for (int f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < head.channels; ++c)
                sum += pcm[size_t(f) * head.channels + c];
            out[f] = sum / float(head.channels);
        }
        return true;
    }

    bool started() const { return bool(decoder); }
    int preSkip() const { return head.preSkip; }

private:
    long count = 0;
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
    samples.erase(samples.begin(), samples.begin() + std::min(size_t(decoder.preSkip()), samples.size()));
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

constexpr long kGroup = 16;

// Sixteen outputs, kept in registers across all taps; each sums its taps in order, so every
// build gives the same result. phase[p][k] is input 3 (j0 + k) + p, and out[0] is output j0 + 21.
__attribute__((target_clones("avx2", "default")))
void decimateGroup(const float* filter, long taps, const float* const (&phase)[3], long k0, float* out)
{
    const long half = taps / 2;
    float acc[kGroup] = {};
    for (long m = 0; m < taps; ++m) {
        const long offset = half - m;                 // input index = 3i + offset
        const long p = ((offset % 3) + 3) % 3;
        const float* x = phase[p] + k0 + (offset - p) / 3;
        const float h = filter[m];
        for (long b = 0; b < kGroup; ++b)
            acc[b] += h * x[b];
    }
    std::copy(acc, acc + kGroup, out);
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
    constexpr long kBlock = 4096;
    const long reach = (half + 2) / 3;                // phase entries each side of an output
    std::vector<float> buffer(size_t(3 * (kBlock + 2 * reach)));
    long start = first;
    while (start + kGroup - 1 <= last) {
        const long groups = std::min(kBlock, last + 1 - start) / kGroup;
        const long j0 = start - reach;
        const long length = groups * kGroup + 2 * reach;
        const float* phase[3];
        for (long p = 0; p < 3; ++p) {
            float* column = buffer.data() + p * (kBlock + 2 * reach);
            for (long k = 0; k < length; ++k) {
                const long index = 3 * (j0 + k) + p;
                column[k] = index < n ? input[size_t(index)] : 0.0f;
            }
            phase[p] = column;
        }
        for (long g = 0; g < groups; ++g)
            decimateGroup(filter.data(), taps, phase, reach + g * kGroup, output.data() + start + g * kGroup);
        start += groups * kGroup;
    }
    for (; start <= last; ++start)
        output[size_t(start)] = edgeSample(filter, input, start);
    return output;
}
