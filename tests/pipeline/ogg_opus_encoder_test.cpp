// Ogg Opus chunk encoding: header pages, packet numbers and granules read back with libogg,
// and the round trip through our own decoder.
#include "pipeline/ogg_opus_encoder.h"

#include "pipeline/ogg_opus.h"
#include "support/case_table.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>

namespace {

// Encodes tones with encodeOggOpus and takes the result apart again with libogg, so the container
// is checked independently of our decoder; a last test sends a chunk through that decoder and
// compares it with the input. readPages turns the bytes into Page records, in file order, with the
// packets completed on each page. Sample counts are at 16 kHz in the input but at 48 kHz in
// granules and pre-skip, hence the factor 3 in the expectations.
struct Page {
    int serial = 0;
    int64_t granule = 0;
    bool endOfStream = false;
    std::vector<ogg_packet> packets;     // numbers and flags only: data pointers are not kept
    std::vector<std::string> data;
};

std::vector<Page> readPages(const std::string& bytes)
{
    std::vector<Page> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_stream_state stream;
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
        }
        Page read;
        read.serial = ogg_page_serialno(&page);
        read.granule = ogg_page_granulepos(&page);
        read.endOfStream = ogg_page_eos(&page) != 0;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            read.data.emplace_back(reinterpret_cast<const char*>(packet.packet), size_t(packet.bytes));
            // The pointer leads into the stream's own buffer, which later libogg calls reuse, so
            // the bytes were copied to data first and the pointer is cleared before the packet is
            // kept.
            packet.packet = nullptr;
            read.packets.push_back(packet);
        }
        pages.push_back(read);
    }
    // Without a page the stream was never initialised, and clearing it would free indeterminate
    // pointers.
    if (started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return pages;
}

int encoderLookahead()
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(24000));
    // Counted in samples at the encoder's 16 kHz; the caller triples it to compare with the
    // pre-skip.
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_destroy(encoder);
    return lookahead;
}

std::vector<float> tone16k(size_t count)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
    return samples;
}

struct PacketCase {
    const char* name;
    size_t samples;
    int packets;
    int64_t lastGranuleWithoutPreSkip;
};

using case_table::operator<<;

// A packet holds 320 samples, 20 ms at 16 kHz, and a partly filled last one still counts: 480,001
// samples need 1,501 packets. The granule follows the real samples and not the padding, so 100
// samples give 300 where a full frame gives 960.
const std::vector<PacketCase> kPacketCases = {
    {"full_30_seconds", 480000, 1500, 1440000},
    {"one_sample_over", 480001, 1501, 3 * 480001},
    {"hundred_samples", 100, 1, 300},
    {"exactly_one_frame", 320, 1, 960},
};

class EncodePacketsTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(EncodePacketsTest, NumbersGranulesAndFlagsFollowTheInput)
{
    std::string out;
    std::string error;
    ASSERT_TRUE(encodeOggOpus(tone16k(GetParam().samples), out, error)) << error;
    EXPECT_EQ(error, "");
    const std::vector<Page> pages = readPages(out);
    ASSERT_GE(pages.size(), 3u);
    const int64_t preSkip = 3 * int64_t(encoderLookahead());

    // Page 0: OpusHead alone; page 1: OpusTags alone; both granule 0.
    ASSERT_EQ(pages[0].packets.size(), 1u);
    const std::string& head = pages[0].data[0];
    ASSERT_EQ(head.size(), 19u);
    EXPECT_EQ(head.substr(0, 8), "OpusHead");
    EXPECT_EQ(head[8], 1);
    EXPECT_EQ(head[9], 1);
    EXPECT_EQ(uint8_t(head[10]) | (uint8_t(head[11]) << 8), preSkip);
    EXPECT_EQ(uint32_t(uint8_t(head[12]) | (uint8_t(head[13]) << 8) | (uint8_t(head[14]) << 16)), 16000u);
    EXPECT_EQ(head.substr(16, 3), std::string(3, '\0'));
    EXPECT_TRUE(pages[0].packets[0].b_o_s);
    EXPECT_EQ(pages[0].granule, 0);
    ASSERT_EQ(pages[1].packets.size(), 1u);
    // The length 23 is needed because the text holds null bytes, at which a plain C string would
    // end: 8 for the magic, 4 for the vendor length 7, 7 for the vendor, 4 for a comment count of
    // zero.
    EXPECT_EQ(pages[1].data[0], std::string("OpusTags\x07\0\0\0Plenora\0\0\0\0", 23));
    EXPECT_EQ(pages[1].granule, 0);
    EXPECT_EQ(out.compare(0, 4, "OggS"), 0);

    std::vector<ogg_packet> audio;
    for (size_t p = 2; p < pages.size(); ++p)
        audio.insert(audio.end(), pages[p].packets.begin(), pages[p].packets.end());
    ASSERT_EQ(int(audio.size()), GetParam().packets);
    for (size_t j = 0; j < audio.size(); ++j) {
        EXPECT_EQ(audio[j].packetno, int64_t(j) + 2);
        EXPECT_EQ(bool(audio[j].e_o_s), j + 1 == audio.size());
    }
    for (const Page& page : pages)
        EXPECT_EQ(page.serial, 20556);
    EXPECT_TRUE(pages.back().endOfStream);
    EXPECT_EQ(pages.back().granule, GetParam().lastGranuleWithoutPreSkip + preSkip);
    if (GetParam().packets == 1) {
        EXPECT_EQ(pages.size(), 3u) << "the only packet is flushed onto its own page";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodePacketsTest, ::testing::ValuesIn(kPacketCases),
                         rowName);

TEST(EncodeOggOpusTest, NoSampleGivesTheHeadersAndFalseWithoutError)
{
    // The old content must be gone: left in front, it would make libogg report skipped bytes,
    // which stops readPages before its first page and gives 0 pages instead of 2.
    std::string out = "old";
    std::string error;
    EXPECT_FALSE(encodeOggOpus({}, out, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(readPages(out).size(), 2u);
}

TEST(EncodeOggOpusTest, OurDecoderBringsTheChunkBackAt16k)
{
    const std::vector<float> input = tone16k(16000 * 2);
    std::string out;
    std::string error;
    ASSERT_TRUE(encodeOggOpus(input, out, error));
    std::vector<float> decoded48k;
    ASSERT_TRUE(decodeOggOpus(out.data(), out.size(), decoded48k, error)) << error;
    const std::vector<float> decoded = decimateBy3(makeDecimationFilter(), decoded48k);
    ASSERT_GE(decoded.size(), input.size() - 200);
    ASSERT_LE(decoded.size(), input.size());
    double dot = 0, inputEnergy = 0, decodedEnergy = 0;
    // The first and last 1,000 samples are left out, where the edges still affect codec and
    // filter. The size check above keeps the unsigned subtraction from wrapping.
    for (size_t i = 1000; i < decoded.size() - 1000; ++i) {
        dot += double(input[i]) * decoded[i];
        inputEnergy += double(input[i]) * input[i];
        decodedEnergy += double(decoded[i]) * decoded[i];
    }
    // Normalised correlation, 1 for equal shapes whatever the gain. A 440 Hz tone that is two
    // samples late at 16 kHz gives about cos(0.35) = 0.94 and fails.
    EXPECT_GT(dot / std::sqrt(inputEnergy * decodedEnergy), 0.95) << "in time with the input";
    EXPECT_NEAR(std::sqrt(decodedEnergy / inputEnergy), 1.0, 0.15);
}

} // namespace
