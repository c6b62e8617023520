// Ogg Opus decoding on files made by libopus and libogg, broken ones included, and decimation.
#include "pipeline/ogg_opus.h"

#include "fixtures/ogg_opus_writer.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <opus/opus.h>

#include <cmath>
#include <numeric>

namespace {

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
        const int segments = header[26];
        size_t body = 0;
        for (int s = 0; s < segments; ++s)
            body += header[27 + s];
        at += 27 + size_t(segments) + body;
    }
    return file.substr(0, at);
}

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
    EXPECT_EQ(samples.size(), size_t(30 * 48000 - 312));
    const std::vector<float> decimated = decimateBy3(makeDecimationFilter(), samples);
    EXPECT_EQ(decimated.size(), samples.size() / 3);

    // The tone survives: its power stays near that of a 0.3 sine.
    double power = 0;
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
    for (size_t i = 8000; i < 40000; ++i)
        power += double(samples[i]) * samples[i];
    EXPECT_NEAR(power / 32000, 0.02, 0.005) << "half the left channel's 0.08";

    OggOpusOptions options;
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

TEST(Decimation, EqualsTheDirectSumBitForBit)
{
    const std::vector<float> filter = makeDecimationFilter();
    for (size_t n : {3, 130, 190, 191, 192, 2000, 48001}) {
        std::vector<float> input(n);
        for (size_t i = 0; i < n; ++i)
            input[i] = float(std::sin(0.37 * double(i)) + 0.25 * std::cos(0.011 * double(i * i % 977)));
        const std::vector<float> fast = decimateBy3(filter, input);
        ASSERT_EQ(fast.size(), n / 3);
        for (size_t i = 0; i < fast.size(); ++i) {
            // Output i sums h[m] x[3i + 63 - m] over m in order, terms outside the input left out.
            float sum = 0.0f;
            for (long m = 0; m < 127; ++m) {
                const long k = long(3 * i) + 63 - m;
                if (k >= 0 && k < long(n))
                    sum += filter[size_t(m)] * input[size_t(k)];
            }
            ASSERT_EQ(fast[i], sum) << "n " << n << " output " << i;
        }
    }
}

TEST(Decimation, FilterAndEdges)
{
    const std::vector<float> filter = makeDecimationFilter();
    ASSERT_EQ(filter.size(), 127u);
    EXPECT_NEAR(std::accumulate(filter.begin(), filter.end(), 0.0), 1.0, 1e-6);
    for (size_t i = 0; i < 63; ++i)
        EXPECT_FLOAT_EQ(filter[i], filter[126 - i]);
    EXPECT_GT(filter[63], filter[62]);

    EXPECT_TRUE(decimateBy3(filter, {1.0f, 1.0f}).empty());
    EXPECT_EQ(decimateBy3(filter, {1.0f, 1.0f, 1.0f}).size(), 1u);

    const std::vector<float> constant(3000, 0.25f);
    const std::vector<float> out = decimateBy3(filter, constant);
    ASSERT_EQ(out.size(), 1000u);
    for (size_t i = 30; i < 970; ++i)
        EXPECT_NEAR(out[i], 0.25f, 1e-5f) << i;
    EXPECT_LT(out[0], 0.2f) << "fewer inputs contribute at the ends";

    // A 7.9 kHz tone, above the cut-off, is removed; a 1 kHz tone passes, without delay.
    const std::vector<float> high = sineWave(7900, 1);
    const std::vector<float> low = sineWave(1000, 1);
    const std::vector<float> highOut = decimateBy3(filter, high);
    const std::vector<float> lowOut = decimateBy3(filter, low);
    double highPower = 0, lowError = 0;
    for (size_t i = 100; i < 15900; ++i) {
        highPower += double(highOut[i]) * highOut[i];
        lowError = std::max(lowError, double(std::fabs(lowOut[i] - low[3 * i])));
    }
    EXPECT_LT(highPower / 15800, 1e-4);
    EXPECT_LT(lowError, 0.01);
}

} // namespace
