// Ogg Opus decoding with libogg and libopus: the packet decoder and the Ogg reader shared by both
// decoding calls, decodeOggOpus, and decodeOggOpusAt16k (the decoder feeding a ChunkDecimator).
#include "pipeline/ogg_opus.h"

#include "pipeline/chunk_decimator.h"
#include "pipeline/mix_down_p.h"

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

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
