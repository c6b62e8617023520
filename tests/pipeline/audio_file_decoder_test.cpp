// Decoding recording files to 16 kHz mono: espeak speech in the formats people import, the
// Ogg Opus path, stereo mix-down, the failures, and the windowed-sinc resampler.
#include "pipeline/audio_file_decoder.h"

#include "pipeline/ogg_opus_encoder.h"
#include "pipeline/resampler.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Length and level of the reference speech, set by SetUpTestSuite. DecodeFormatTest divides by the
// level, so it has to use that fixture. GoogleTest calls the setup once for each suite derived
// from it.
double speechSeconds = 0;
double speechRms = 0;

QString media(const QString& name)
{
    return QDir(PLENORA_TEST_MEDIA_DIR).filePath(name);
}

double rms(const std::vector<float>& samples)
{
    // The sum is kept in double so that adding many small squares does not lose precision, and an
    // empty vector gives 0 instead of a division by zero.
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

bool decode(const QString& path, std::vector<float>& samples, std::string& error)
{
    // Qt paths use forward slashes, and they are turned into the separators of the platform before
    // the path leaves Qt.
    return decodeAudioFile(QDir::toNativeSeparators(path).toStdWString(), samples, error);
}

class AudioFileTest : public ::testing::Test {
protected:
    // The recordings are written at build time into PLENORA_TEST_MEDIA_DIR.
    static void SetUpTestSuite()
    {
        std::vector<float> reference;
        std::string error;
        ASSERT_TRUE(decode(media("parole.wav"), reference, error)) << error;
        // Decoded audio has 16000 samples per second, so the sample count gives the length
        // directly.
        speechSeconds = double(reference.size()) / 16000.0;
        speechRms = rms(reference);
    }
};

struct FormatCase {
    const char* name;
    const char* file;
};

using case_table::operator<<;

const std::vector<FormatCase> kFormatCases = {
    {"wav_22050", "parole.wav"},
    {"wav_44100", "source.wav"},
    {"mp3", "parole.mp3"},
    {"m4a_aac", "parole.m4a"},
    {"mp4_with_video_track", "reunion.mp4"},
    {"ogg_opus", "parole.opus"},
    {"ogg_vorbis_goes_to_the_media_decoder", "parole.ogg"},
    {"flac_stereo", "parole_stereo.flac"},
};

class DecodeFormatTest : public AudioFileTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DecodeFormatTest, GivesTheSpeechAt16kHz)
{
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(decode(media(GetParam().file), samples, error)) << error;
    EXPECT_EQ(error, "");
    // The tolerance of 0.1 s is 1600 samples, which leaves room for the padding that lossy formats
    // add at the ends.
    EXPECT_NEAR(double(samples.size()) / 16000.0, speechSeconds, 0.1);
    // Levels are compared as a ratio because lossy coding changes single samples. A stereo file
    // that was summed instead of averaged would be about twice as loud and fail.
    EXPECT_NEAR(rms(samples) / speechRms, 1.0, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeFormatTest, ::testing::ValuesIn(kFormatCases),
                         rowName);

struct FailureCase {
    const char* name;
    const char* file;
    std::string error;
};

// A file that cannot be read, is not recognised or has no audio track gives one common message. A
// valid WAV file without samples gets a message of its own.
const std::vector<FailureCase> kFailureCases = {
    {"text_named_mp3", "texte.mp3", "format non reconnu ou fichier sans piste audio"},
    {"zero_bytes", "vide.mp3", "format non reconnu ou fichier sans piste audio"},
    {"missing_file", "absent.wav", "format non reconnu ou fichier sans piste audio"},
    {"video_without_audio", "video_seule.mp4", "format non reconnu ou fichier sans piste audio"},
    {"starts_with_oggs_but_is_not_ogg", "faux.ogg", "format non reconnu ou fichier sans piste audio"},
    {"wav_without_samples", "empty.wav", "aucun son dans le fichier"},
};

class DecodeFailureTest : public AudioFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DecodeFailureTest, GivesItsMessageAndNoSample)
{
    // The vector starts with one sample so that the test shows a failed decode clears it.
    std::vector<float> samples{1.0f};
    std::string error;
    EXPECT_FALSE(decode(media(GetParam().file), samples, error));
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeFailureTest, ::testing::ValuesIn(kFailureCases),
                         rowName);

// Mixing down takes the mean of both channels: (x + 0) / 2 halves every sample and so the RMS.
TEST_F(AudioFileTest, StereoWithASilentChannelGivesHalfTheAmplitude)
{
    std::vector<float> mono;
    std::vector<float> stereo;
    std::string error;
    ASSERT_TRUE(decode(media("tone.wav"), mono, error)) << error;
    ASSERT_TRUE(decode(media("stereo_left_only.wav"), stereo, error)) << error;
    // Equal sizes show that each stereo frame gives one sample, not two.
    ASSERT_EQ(stereo.size(), mono.size());
    EXPECT_NEAR(rms(stereo) / rms(mono), 0.5, 0.01);
}

// Our own chunks take the Ogg path, which keeps the padding of the last 20 ms packet: a
// 100-sample chunk comes back as one whole packet less the pre-skip, not as 100 samples.
TEST_F(AudioFileTest, OurOwnChunkTakesTheOggPath)
{
    std::string chunk;
    std::string error;
    ASSERT_TRUE(encodeOggOpus(std::vector<float>(100, 0.2f), chunk, error));
    QTemporaryDir dir;
    const QString path = dir.filePath("bloc_0001.ogg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(chunk.data(), qint64(chunk.size()));
    // Closing flushes the buffered bytes, so the decoder, which opens the path by itself, sees the
    // whole file.
    file.close();
    // The first Ogg page has a 27-byte header and a segment table of one byte, so the OpusHead
    // packet starts at 28. Its pre-skip is a 16-bit little-endian number at offset 10. The casts
    // to uint8_t stop a negative char from spreading its sign into the upper bits.
    const int preSkip = uint8_t(chunk[28 + 10]) | (uint8_t(chunk[28 + 11]) << 8);
    std::vector<float> samples;
    ASSERT_TRUE(decode(path, samples, error)) << error;
    // A 20 ms packet holds 960 samples at 48 kHz, the rate in which the pre-skip is counted, and a
    // third of them remain at 16 kHz. A pre-skip of 312 would give (960 - 312) / 3 = 216.
    EXPECT_EQ(samples.size(), size_t((960 - preSkip) / 3));
}

TEST(MonoFramesTest, AveragesEachFrameAndDropsATrailingPartialOne)
{
    const float values[] = {1.0f, 0.0f, 0.5f, 0.5f, -1.0f};
    // The 9.0 already in the track must stay, since frames are appended to what is there.
    std::vector<float> track{9.0f};
    // Five values in two channels make two frames, (1 + 0) / 2 and (0.5 + 0.5) / 2. The fifth
    // value has no partner and is dropped.
    appendMonoFrames(values, 5, 2, track);
    EXPECT_EQ(track, (std::vector<float>{9.0f, 0.5f, 0.5f}));
}

struct ResampleCase {
    const char* name;
    int rate;
    size_t inputSize;
    size_t outputSize;
};

// The output size is inputSize * 16000 / rate, rounded down: 1000 * 16000 / 22050 = 725.6 gives
// 725, and 48001 / 3 gives 16000. From 8000 Hz the size doubles.
const std::vector<ResampleCase> kResampleCases = {
    {"from_48000", 48000, 48001, 16000},
    {"from_44100", 44100, 44100, 16000},
    {"from_22050", 22050, 1000, 725},
    {"from_8000_upsampled", 8000, 1001, 2002},
};

class ResampleTest : public ::testing::TestWithParam<ResampleCase> {};

// The input is a 300 Hz tone on a constant 0.25. The constant shows whether the gain is 1, and the
// tone shows a shift in time or pitch.
TEST_P(ResampleTest, KeepsLengthRatioUnitGainAndTheTone)
{
    const int rate = GetParam().rate;
    std::vector<float> input(GetParam().inputSize);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.25f + 0.5f * float(std::sin(2 * M_PI * 300.0 * double(i) / rate));
    const std::vector<float> output = resampleTo16k(input, rate);
    ASSERT_EQ(output.size(), GetParam().outputSize);
    // Away from the edges the output is the same signal sampled at 16 kHz.
    double worst = 0;
    // The filter lacks neighbours near the ends, so 40 samples are left out on each side. The
    // bound is written as i + 40 because size() - 40 would wrap around for a short output.
    for (size_t i = 40; i + 40 < output.size(); ++i) {
        const double expected = 0.25 + 0.5 * std::sin(2 * M_PI * 300.0 * double(i) / 16000.0);
        worst = std::max(worst, std::fabs(output[i] - expected));
    }
    EXPECT_LT(worst, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResampleTest, ::testing::ValuesIn(kResampleCases),
                         rowName);

TEST(ResampleTest, RemovesWhatTheTargetRateCannotHold)
{
    // A 12 kHz tone lies above 8 kHz, the highest frequency that 16 kHz audio can hold. Taking
    // every third sample without a filter would fold it to 16 - 12 = 4 kHz at an RMS of about
    // 0.35, far above the limit of 0.005.
    std::vector<float> input(48000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * float(std::sin(2 * M_PI * 12000.0 * double(i) / 48000.0));
    const std::vector<float> output = resampleTo16k(input, 48000);
    EXPECT_LT(rms(std::vector<float>(output.begin() + 100, output.end() - 100)), 0.005);
}

TEST(ResampleTest, LeavesSixteenKilohertzAndInvalidRatesUnchanged)
{
    const std::vector<float> input{0.1f, -0.2f, 0.3f};
    EXPECT_EQ(resampleTo16k(input, 16000), input);
    // A rate of zero or below gives the input back as it is, so the caller gets no error for it.
    EXPECT_EQ(resampleTo16k(input, 0), input);
    EXPECT_EQ(resampleTo16k(input, -44100), input);
    EXPECT_TRUE(resampleTo16k({}, 44100).empty());
}

} // namespace
