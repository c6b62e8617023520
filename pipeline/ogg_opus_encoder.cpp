// encodeOggOpus: the two header packets, then one Opus packet per 20 ms with its granule.
#include "pipeline/ogg_opus_encoder.h"

#include "common/meeting_format.h"

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int kRate = MeetingFormat::kSampleRate;
constexpr int kFrameSamples = 320;      // 20 ms at 16 kHz
// An upper bound only: 24000 bit/s over 20 ms is about 60 bytes a packet.
constexpr int kMaxPacketBytes = 1500;
constexpr int kBitrate = 24000;
constexpr int kGranuleScale = 3;        // granules count 48 kHz samples

struct EncoderDeleter {
    void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};

// Low byte first whatever the machine's own order, as the Opus headers require: 312 gives 0x38
// then 0x01.
void putLe16(std::string& bytes, uint16_t value)
{
    bytes += char(value & 0xff);
    bytes += char(value >> 8);
}

void putLe32(std::string& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((value >> shift) & 0xff);
}

// libogg copies the bytes into the stream, so the caller may resize or refill the string as soon
// as this returns.
void submit(ogg_stream_state& stream, std::string& bytes, int64_t number, int64_t granule, bool first, bool last)
{
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(bytes.data());
    packet.bytes = long(bytes.size());
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = number;
    ogg_stream_packetin(&stream, &packet);
}

// Appends every page libogg has ready (all of them when flush) to out, header then body.
void appendOggPage(ogg_stream_state& stream, std::string& out, bool flush)
{
    ogg_page page;
    while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
}

} // namespace

bool encodeOggOpus(const std::vector<float>& samples, std::string& out, std::string& error)
{
    int createError = OPUS_OK;
    std::unique_ptr<OpusEncoder, EncoderDeleter> encoder(
        opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &createError));
    // A failed creation does not return here: the headers are still built and the audio loop is
    // skipped, so that the stream is cleared on one path at the end. After a false result, out may
    // therefore hold headers or a partial stream.
    const bool usable = encoder && createError == OPUS_OK;
    opus_int32 lookahead = 0;
    if (usable) {
        opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(kBitrate));
        opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
    }
    // The lookahead counts 16 kHz samples while the header and the granules count 48 kHz ones: a
    // lookahead of 104 gives a pre-skip of 312.
    const int64_t preSkip = int64_t(kGranuleScale) * lookahead;

    ogg_stream_state stream;
    ogg_stream_init(&stream, kOggOpusSerial);
    out.clear();

    std::string head = "OpusHead";
    // Version 1, then one channel. With the fields below the header comes to 19 bytes, the least
    // that readOpusHead accepts, and the closing 0 is the mapping family it requires.
    head += char(1);
    head += char(1);
    putLe16(head, uint16_t(preSkip));
    putLe32(head, kRate);
    putLe16(head, 0);
    head += char(0);
    submit(stream, head, 0, 0, true, false);
    // Flushed so that the identification header sits alone on the first page; the tags are flushed
    // too, so that audio starts on a fresh page, as Ogg Opus demands.
    appendOggPage(stream, out, true);

    static const std::string vendor = "Plenora";
    std::string tags = "OpusTags";
    putLe32(tags, uint32_t(vendor.size()));
    tags += vendor;
    putLe32(tags, 0);
    submit(stream, tags, 1, 0, false, false);
    appendOggPage(stream, out, true);

    const size_t n = samples.size();
    // Rounded up: 700 samples make 3 frames, the last with 60 samples and 260 zeros. No sample
    // makes no frame, and the function returns false without an error.
    const size_t frames = (n + kFrameSamples - 1) / kFrameSamples;
    bool failed = !usable;
    std::vector<float> frame(kFrameSamples);
    std::string packet(kMaxPacketBytes, '\0');
    for (size_t j = 0; j < frames && !failed; ++j) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        const size_t begin = j * kFrameSamples;
        const size_t end = std::min(n, begin + kFrameSamples);
        std::copy(samples.begin() + std::ptrdiff_t(begin), samples.begin() + std::ptrdiff_t(end), frame.begin());
        // The previous turn shrank the string to its packet's size; the encoder is told it may
        // write kMaxPacketBytes, so the room must be restored first.
        packet.resize(kMaxPacketBytes);
        const opus_int32 bytes = opus_encode_float(encoder.get(), frame.data(), kFrameSamples,
                                                   reinterpret_cast<unsigned char*>(packet.data()), kMaxPacketBytes);
        if (bytes <= 0) {
            failed = true;
            break;
        }
        packet.resize(size_t(bytes));
        const bool last = j + 1 == frames;
        // The last granule counts the real samples, not the padded frame, which lets a player cut
        // the padding: with 700 samples and a pre-skip of 312 it is 3 x 700 + 312 = 2412, where
        // three full frames would give 3192.
        const int64_t consumed = last ? int64_t(n) : int64_t(kFrameSamples) * int64_t(j + 1);
        submit(stream, packet, int64_t(j) + 2, kGranuleScale * consumed + preSkip, false, last);
        appendOggPage(stream, out, last);
    }

    ogg_stream_clear(&stream);
    if (failed)
        error = "compression Opus impossible";
    return n >= 1 && !failed;
}
