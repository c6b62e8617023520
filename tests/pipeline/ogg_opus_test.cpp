// Ogg Opus decoding on files made by libopus and libogg, broken ones included, and the chunk path
// against decoding then decimating.
#include "pipeline/ogg_opus.h"

#include "decimation_reference.h"

#include "fixtures/ogg_opus_writer.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

namespace {

using namespace decimation_reference;

// Checks two decoding paths on files built in memory. decodeOggOpus is run on good and broken
// files and compared sample for sample with libopus driven directly; decodeOggOpusAt16k must then
// give the same bits as decodeOggOpus followed by decimateBy3, and the same message on failure.
// The rows of kCases serve both paths and also the test that counts threads. The chunk path
// therefore rests on the first path being right, and a change in either one's messages or rounding
// shows up as a difference between them.
struct DecodeCase {
    const char* name;
    std::function<std::string()> file;
    bool ok;
    std::string error;          // expected text, or its start for libopus texts
};

std::string monoTone(double seconds, const OggOpusOptions& options = {})
{
    return makeOggOpus(sineWave(440, seconds), options);
}

// A tone on the left channel, silence on the right.
std::string leftOnly(double seconds)
{
    std::vector<float> interleaved;
    for (float sample : sineWave(440, seconds, 0.4f)) {
        interleaved.push_back(sample);
        interleaved.push_back(0.0f);
    }
    OggOpusOptions options;
    options.channels = 2;
    return makeOggOpus(interleaved, options);
}

// The first complete page of a file, the identification header alone.
std::string headerPagesOnly(const std::string& file, int pages)
{
    size_t at = 0;
    for (int p = 0; p < pages; ++p) {
        const auto* header = reinterpret_cast<const unsigned char*>(file.data() + at);
        // A page is a 27-byte header whose last byte is the segment count, then that many length
        // bytes, then a body as long as their sum. The file must start at a page and hold at least
        // the number of pages asked for.
        const int segments = header[26];
        size_t body = 0;
        for (int s = 0; s < segments; ++s)
            body += header[27 + s];
        at += 27 + size_t(segments) + body;
    }
    return file.substr(0, at);
}

// The files are lambdas, so a row's file is built when its test runs. The two header-only rows
// count as success: headers without audio are not an error.
const std::vector<DecodeCase> kCases = {
    {"garbage_before_first_page", [] { return "not ogg at all, skipped" + monoTone(1); }, true, ""},
    {"only_headers_decodes_to_nothing", [] { return headerPagesOnly(monoTone(1), 2); }, true, ""},
    {"only_identification_header", [] { return headerPagesOnly(monoTone(1), 1); }, true, ""},
    {"three_channels", [] { OggOpusOptions o; o.headChannels = 3; return monoTone(1, o); }, false,
     "en-tête OpusHead absent ou non pris en charge"},
    {"mapping_family_one", [] { OggOpusOptions o; o.mappingFamily = 1; return monoTone(1, o); }, false,
     "en-tête OpusHead absent ou non pris en charge"},
    {"no_comment_header", [] { OggOpusOptions o; o.writeTags = false; return monoTone(1, o); }, false,
     "en-tête OpusTags absent"},
    {"corrupt_audio_packet", [] { OggOpusOptions o; o.corruptPacket = 5; return monoTone(1, o); }, false,
     "paquet Opus corrompu ("},
    {"plain_text", [] { return std::string("bonjour"); }, false, "aucun flux Ogg Opus dans les données"},
    {"ogg_magic_then_garbage", [] { return std::string("OggS") + std::string(3000, '\x5a'); }, false,
     "aucun flux Ogg Opus dans les données"},
    {"empty_input", [] { return std::string(); }, false, "données audio vides"},
    {"two_interleaved_streams",
     [] {
         // Both files hold the same tone and differ in the serial number, so the refusal comes
         // from the second stream itself and not from its audio.
         OggOpusOptions other;
         other.serial = 77;
         return interleaveStreams(monoTone(1), monoTone(1, other));
     },
     false, "flux Ogg inattendu (autre flux ou page illisible)"},
    {"chained_second_stream",
     [] {
         OggOpusOptions other;
         other.serial = 78;
         return monoTone(1) + monoTone(1, other);
     },
     false, "flux Ogg inattendu (autre flux ou page illisible)"},
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, OutcomeAndMessage)
{
    const DecodeCase& c = GetParam();
    const std::string file = c.file();
    std::vector<float> samples{1.0f};
    std::string error = "kept";
    const bool ok = decodeOggOpus(file.data(), file.size(), samples, error);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
        EXPECT_EQ(error, "kept") << "success leaves the error alone";
    } else {
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeTest, ::testing::ValuesIn(kCases),
                         rowName);

TEST(OggOpusDecode, ThirtySecondChunkGivesItsLengthLessThePreSkip)
{
    const std::string file = monoTone(30);
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(decodeOggOpus(file.data(), file.size(), samples, error)) << error;
    // 30 s at 48 kHz is 1,440,000 samples, and less a pre-skip of 312 makes 1,439,688; a third of
    // that, 479,896, comes out at 16 kHz.
    EXPECT_EQ(samples.size(), size_t(30 * 48000 - 312));
    const std::vector<float> decimated = decimateBy3(makeDecimationFilter(), samples);
    EXPECT_EQ(decimated.size(), samples.size() / 3);

    // The tone survives: its power stays near that of a 0.3 sine.
    double power = 0;
    // One second of the tone, 16,000 samples, away from the start. A sine of amplitude 0.3 has a
    // mean square of 0.3 x 0.3 / 2 = 0.045.
    for (size_t i = 16000; i < 32000; ++i)
        power += double(decimated[i]) * decimated[i];
    EXPECT_NEAR(power / 16000, 0.045, 0.01);
}

TEST(OggOpusDecode, StereoIsAveragedAndLongPreSkipEmptiesTheOutput)
{
    const std::string file = leftOnly(1);
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(decodeOggOpus(file.data(), file.size(), samples, error)) << error;
    ASSERT_GT(samples.size(), 40000u);
    double power = 0;
    // The left tone of 0.4 averaged with silence has amplitude 0.2, so a mean square of 0.02. The
    // size check above covers index 39,999.
    for (size_t i = 8000; i < 40000; ++i)
        power += double(samples[i]) * samples[i];
    EXPECT_NEAR(power / 32000, 0.02, 0.005) << "half the left channel's 0.08";

    OggOpusOptions options;
    // Longer than the 48,000 samples of one second, so the trimming takes everything; the call
    // still succeeds and must replace the samples left from the stereo file.
    options.preSkip = 60000;
    const std::string shortFile = monoTone(1, options);
    ASSERT_TRUE(decodeOggOpus(shortFile.data(), shortFile.size(), samples, error)) << error;
    EXPECT_TRUE(samples.empty());
}

// The file decoded packet by packet with libopus alone, mixed down and cut as the decoder does:
// each frame's channels added in order and divided by their count, the pre-skip removed last.
std::vector<float> libopusReference(const std::string& file)
{
    const std::vector<std::string> packets = oggPackets(file);
    const auto* head = reinterpret_cast<const unsigned char*>(packets.at(0).data());
    const int channels = head[9];
    const int preSkip = head[10] | (head[11] << 8);
    int err = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, channels, &err);
    // 5,760 frames are 120 ms at 48 kHz, the longest Opus packet, and the factor 2 makes room for
    // stereo.
    std::vector<float> pcm(5760 * 2);
    std::vector<float> samples;
    for (size_t p = 2; p < packets.size(); ++p) {
        const int frames = opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(packets[p].data()),
                                             opus_int32(packets[p].size()), pcm.data(), 5760, 0);
        for (int f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += pcm[size_t(f * channels + c)];
            samples.push_back(sum / float(channels));
        }
    }
    opus_decoder_destroy(decoder);
    // The min keeps the erase inside the vector when the pre-skip is longer than the audio, which
    // then leaves nothing.
    samples.erase(samples.begin(), samples.begin() + std::min(size_t(preSkip), samples.size()));
    return samples;
}

TEST(OggOpusDecode, SameSamplesAsLibopusAlone)
{
    struct Case {
        const char* name;
        int channels;
        int preSkip;
    };
    for (const Case& c : {Case{"mono", 1, 312}, Case{"stereo", 2, 312}, Case{"pre-skip over three packets", 1, 2900},
                          Case{"stereo, pre-skip over a packet", 2, 1000}}) {
        std::vector<float> interleaved;
        for (float sample : sineWave(300, 2, 0.5f)) {
            interleaved.push_back(sample);
            // The right channel is a scaled, inverted and offset copy, so the mix is 0.15 times
            // the tone plus 0.005: dropping or doubling a channel would give other samples.
            if (c.channels == 2)
                interleaved.push_back(-0.7f * sample + 0.01f);
        }
        OggOpusOptions options;
        options.channels = c.channels;
        options.preSkip = c.preSkip;
        const std::string file = makeOggOpus(interleaved, options);
        std::vector<float> samples;
        std::string error;
        ASSERT_TRUE(decodeOggOpus(file.data(), file.size(), samples, error)) << c.name << ": " << error;
        const std::vector<float> expected = libopusReference(file);
        ASSERT_EQ(samples.size(), expected.size()) << c.name;
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], expected[i]) << c.name << " sample " << i;
    }
}

TEST(OggOpusDecode, TinyPacketsCannotExpandWithoutBound)
{
    // Silence costs a few bytes a packet: six minutes of it fit in far less than an upload.
    OggOpusOptions options;
    options.frameMs = 20;
    options.bitrate = 6000;
    // 360 s at 48 kHz is 17,280,000 samples, beyond the 14,400,000 of five minutes, although the
    // file is under 2 MiB, so a limit on the file size alone would let it through.
    const std::string file = makeOggOpus(std::vector<float>(size_t(48000) * 360, 0.0f), options);
    EXPECT_LT(file.size(), size_t(2097152));
    std::vector<float> samples;
    std::string error;
    EXPECT_FALSE(decodeOggOpus(file.data(), file.size(), samples, error));
    EXPECT_EQ(error, "audio décodé trop long (plus de 5 minutes)");
    EXPECT_LE(samples.size(), kMaxDecodedSamples);
}

TEST(OggOpusDecode, RealSpeechFromTheCommandLineEncoders)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("parole.wav");
    const QString ogg = dir.filePath("parole.ogg");
    // espeak-ng and ffmpeg must be on the path: execute returns a negative code when a program
    // cannot start, so the test fails rather than being skipped. It waits for the program to end,
    // so the WAV file is complete before ffmpeg reads it.
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-v", "fr", "-w", wav, "Bonjour à tous, la séance est ouverte."}), 0);
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-ar", "48000", "-ac", "1", "-c:a",
                                           "libopus", "-b:a", "32k", ogg}),
              0);
    QFile file(ogg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(decodeOggOpus(bytes.constData(), size_t(bytes.size()), samples, error)) << error;
    EXPECT_GT(samples.size(), size_t(48000));
    const float peak = std::accumulate(samples.begin(), samples.end(), 0.0f,
                                       [](float m, float s) { return std::max(m, std::fabs(s)); });
    EXPECT_GT(peak, 0.05f) << "speech, not silence";
}

// The samples given to Whisper: one call, the same bits as the two steps one after the other.
std::vector<float> decodeThenDecimate(const std::string& file, const std::vector<float>& filter)
{
    std::vector<float> samples48k;
    std::string error;
    // ASSERT_TRUE cannot be used in a function that returns a value; after a failure the
    // comparison goes on with whatever was decoded.
    EXPECT_TRUE(decodeOggOpus(file.data(), file.size(), samples48k, error)) << error;
    return decimateBy3(filter, samples48k);
}

// The decoded count is that of whole packets less the pre-skip: 10 s in 120 ms packets takes 84 of
// 5,760, so 483,840 - 312 = 483,528. With 127 samples, output 21 is the first whose taps, over
// inputs 0 to 126, all lie inside; 3,196 samples give 1,024 such outputs, 21 to 1044.
struct ChunkCase {
    const char* name;
    double seconds;
    int channels;
    int preSkip;
    int frameMs;
    size_t decoded;   // 48 kHz samples after the pre-skip
};

// A tone under noise, the right channel apart from the left.
std::string chunkFile(const ChunkCase& c)
{
    const std::vector<float> tone = sineWave(310, c.seconds, 0.3f);
    // Two noise values for each tone sample, even ones for the left channel and odd ones for the
    // right. The seed mixes pre-skip and channel count, so mono and stereo at 312 use 319 and 326
    // and get different noise.
    const std::vector<float> hiss = noise(tone.size() * 2, uint32_t(c.preSkip + 7 * c.channels));
    std::vector<float> interleaved;
    for (size_t i = 0; i < tone.size(); ++i) {
        interleaved.push_back(tone[i] + 0.2f * hiss[2 * i]);
        if (c.channels == 2)
            interleaved.push_back(-0.5f * tone[i] + 0.2f * hiss[2 * i + 1]);
    }
    OggOpusOptions options;
    options.channels = c.channels;
    options.preSkip = c.preSkip;
    options.frameMs = c.frameMs;
    return makeOggOpus(interleaved, options);
}

// Lengths around the first outputs with every tap inside (127 samples on) and the first block of
// them (3,196 samples on), short files, pre-skips over packets, wraps of the sample ring.
const std::vector<ChunkCase> kChunkCases = {
    {"nothing_after_the_pre_skip", 0.02, 1, 960, 20, 0},
    {"two_samples_no_output", 0.02, 1, 958, 20, 2},
    {"three_samples_one_output", 0.02, 1, 957, 20, 3},
    {"edges_only", 0.04, 1, 1794, 20, 126},
    {"first_inside_output", 0.04, 1, 1793, 20, 127},
    {"one_short_of_the_first_block", 0.08, 1, 645, 20, 3195},
    {"the_first_block", 0.08, 1, 644, 20, 3196},
    {"one_past_the_first_block", 0.08, 1, 643, 20, 3197},
    {"several_blocks_mono", 2, 1, 312, 20, 96000 - 312},
    {"several_blocks_stereo", 2, 2, 312, 20, 96000 - 312},
    {"pre_skip_over_three_packets", 1, 1, 2900, 20, 48000 - 2900},
    {"stereo_pre_skip_over_a_packet", 1, 2, 1000, 20, 48000 - 1000},
    {"longer_than_the_ring", 10, 1, 312, 20, 480000 - 312},
    {"longest_packets", 10, 1, 312, 120, 84 * 5760 - 312},
    {"stereo_longer_than_the_ring", 9, 2, 312, 60, 432000 - 312},
    {"thirty_second_chunk", 30, 1, 312, 20, 1440000 - 312},
};

class ChunkPathTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkPathTest, SameSamplesAsDecodeThenDecimate)
{
    const ChunkCase& c = GetParam();
    const std::string file = chunkFile(c);
    const std::vector<float> filter = makeDecimationFilter();
    // The old sample must be replaced, not kept in front, or the size below would be one too
    // large.
    std::vector<float> samples{1.0f};
    std::string error = "kept";
    ASSERT_TRUE(decodeOggOpusAt16k(filter, file.data(), file.size(), samples, error)) << error;
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(samples.size(), c.decoded / 3);
    EXPECT_EQ(firstDifference(samples, decodeThenDecimate(file, filter)), -1);
}

INSTANTIATE_TEST_SUITE_P(Files, ChunkPathTest, ::testing::ValuesIn(kChunkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures give the decoder's own message, and no samples.
TEST_P(DecodeTest, ChunkPathFailsAsTheDecoder)
{
    const DecodeCase& c = GetParam();
    const std::string file = c.file();
    const std::vector<float> filter = makeDecimationFilter();
    std::vector<float> samples48k;
    // Both messages start as the same word, so one comparison covers both outcomes: on failure the
    // texts must agree, and on success they stay equal when neither call touches them.
    std::string expected = "kept";
    const bool ok = decodeOggOpus(file.data(), file.size(), samples48k, expected);
    std::vector<float> samples{1.0f};
    std::string error = "kept";
    EXPECT_EQ(decodeOggOpusAt16k(filter, file.data(), file.size(), samples, error), ok);
    EXPECT_EQ(error, expected);
    if (ok)
        EXPECT_EQ(firstDifference(samples, decimateBy3(filter, samples48k)), -1);
    else
        EXPECT_TRUE(samples.empty());
}

// An Ogg file of these packets, the two headers on pages of their own.
std::string muxPackets(const std::vector<std::string>& packets)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, 5);
    std::string out;
    ogg_page page;
    auto take = [&](bool flush) {
        // pageout hands over a page once libogg finds it full enough, while flush hands over what
        // is waiting at once; the loop repeats until nothing more comes out.
        while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
            out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
        }
    };
    for (size_t i = 0; i < packets.size(); ++i) {
        // Zero initialisation leaves the granule position at 0 on all packets, so the length that
        // a test expects from such a file rests on its packets and pre-skip, not on the last
        // granule.
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
        packet.bytes = long(packets[i].size());
        packet.b_o_s = i == 0;
        packet.e_o_s = i + 1 == packets.size();
        packet.packetno = long(i);
        ogg_stream_packetin(&stream, &packet);
        take(i < 2);
    }
    // Audio still waiting in the stream would be missing from the file without this flush.
    take(true);
    ogg_stream_clear(&stream);
    return out;
}

TEST(ChunkPath, FiveMinutesDecodeAndOnePacketMoreIsTooLong)
{
    OggOpusOptions options;
    options.bitrate = 6000;
    // 300 s and 960 samples more: dropping the last packet below brings the file back to exactly
    // the maximum. The tone covers the last second, so a wrong sample near the end is not hidden
    // by silence.
    std::vector<float> audio(size_t(48000) * 300 + 960, 0.0f);
    const std::vector<float> tail = sineWave(500, 1);
    std::copy(tail.begin(), tail.end(), audio.end() - long(tail.size()));
    const std::string over = makeOggOpus(audio, options);
    std::vector<std::string> packets = oggPackets(over);
    packets.pop_back();
    const std::string limit = muxPackets(packets);

    const std::vector<float> filter = makeDecimationFilter();
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(decodeOggOpusAt16k(filter, limit.data(), limit.size(), samples, error)) << error;
    EXPECT_EQ(samples.size(), (kMaxDecodedSamples - 312) / 3);
    EXPECT_EQ(firstDifference(samples, decodeThenDecimate(limit, filter)), -1);

    // samples still holds the result of the limit file, so the check for empty shows that the
    // failing call clears it.
    EXPECT_FALSE(decodeOggOpusAt16k(filter, over.data(), over.size(), samples, error));
    EXPECT_EQ(error, "audio décodé trop long (plus de 5 minutes)");
    EXPECT_TRUE(samples.empty());
}

size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(ChunkPath, NoThreadOutlivesACall)
{
    const size_t before = threadCount();
    std::vector<std::string> files;
    for (const DecodeCase& c : kCases)
        files.push_back(c.file());
    files.push_back(chunkFile({"good", 1, 1, 312, 20, 0}));
    const std::vector<float> filter = makeDecimationFilter();
    // 20 rounds over 13 files make 260 calls, so a thread left behind by one kind of file adds up.
    // The broken files are in the list to cover the failing calls too; the outcomes are not
    // checked here.
    for (int round = 0; round < 20; ++round) {
        for (const std::string& file : files) {
            std::vector<float> samples;
            std::string error;
            decodeOggOpusAt16k(filter, file.data(), file.size(), samples, error);
        }
    }
    // A joined thread may stay listed for a moment after it has returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 5 ms for at most about 5 s and stops as soon as the count is back, so a lasting
    // thread fails the test rather than hanging it.
    while (threadCount() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(threadCount(), before);
}

} // namespace
