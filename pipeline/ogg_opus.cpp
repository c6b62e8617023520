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

    // The inside in three phases, x[3j + p] = phase[p][j], so that for one tap the inputs of
    // consecutive outputs are consecutive. Each output still sums its taps in order.
    std::vector<float> phase[3];
    for (long p = 0; p < 3; ++p) {
        phase[p].resize(size_t((n - p + 2) / 3));
        for (long j = 0; j < long(phase[p].size()); ++j)
            phase[p][size_t(j)] = input[size_t(3 * j + p)];
    }
    // Sixteen outputs at a time stay in registers across all taps.
    constexpr long kGroup = 16;
    long start = first;
    for (; start + kGroup - 1 <= last; start += kGroup) {
        float acc[kGroup] = {};
        for (long m = 0; m < taps; ++m) {
            const long offset = half - m;                 // input index = 3i + offset
            const long p = ((offset % 3) + 3) % 3;
            const float* x = phase[p].data() + start + (offset - p) / 3;
            const float h = filter[size_t(m)];
            for (long b = 0; b < kGroup; ++b)
                acc[b] += h * x[b];
        }
        std::copy(acc, acc + kGroup, output.begin() + start);
    }
    for (; start <= last; ++start)
        output[size_t(start)] = edgeSample(filter, input, start);
    return output;
}
