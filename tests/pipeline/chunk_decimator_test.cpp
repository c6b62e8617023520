// The chunk decimator against the plain sum of the taps, however the samples arrive.
#include "pipeline/chunk_decimator.h"

#include "decimation_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace decimation_reference;

struct FeedCase {
    const char* name;
    size_t frames;
    int channels;
    size_t piece;     // frames a call
    size_t drainTo;   // drain after every call up to this many frames
    size_t taps = 127;
};

// Pieces of one frame with a drain after each let the filtering thread see every count of
// samples; large pieces fill the ring faster than it is emptied, and small ones under a long
// filter keep it full to the last sample it may hold.
const std::vector<FeedCase> kFeedCases = {
    {"nothing", 0, 1, 1, 0},
    {"two_samples", 2, 1, 1, 2},
    {"edges_only", 126, 1, 1, 126},
    {"first_inside_output", 127, 1, 1, 127},
    {"every_count_through_two_blocks", 9001, 1, 1, 7000},
    {"stereo_packets", 96000, 2, 960, 96000},
    {"ring_filled_at_once", 1000003, 1, 100000, 0},
    {"ring_filled_in_stereo_pieces", 600001, 2, 4097, 0},
    {"ring_kept_full_under_a_long_filter", 400003, 1, 7, 0, 1001},
};

class ChunkDecimatorTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(ChunkDecimatorTest, EqualsTheDirectSumHoweverTheSamplesArrive)
{
    const FeedCase& c = GetParam();
    const std::vector<float> filter = heavyFilter(c.taps);
    const std::vector<float> pcm = noise(c.frames * size_t(c.channels), uint32_t(c.frames + c.piece));
    std::vector<float> mono(c.frames);
    for (size_t f = 0; f < c.frames; ++f)
        mono[f] = c.channels == 1 ? pcm[f] : (pcm[2 * f] + pcm[2 * f + 1]) * 0.5f;

    ChunkDecimator decimator(filter);
    for (size_t at = 0; at < c.frames; at += c.piece) {
        const size_t frames = std::min(c.piece, c.frames - at);
        ASSERT_TRUE(decimator.append(pcm.data() + at * size_t(c.channels), frames, c.channels));
        if (at + frames <= c.drainTo)
            decimator.drain();
    }
    const std::vector<float> out = decimator.finish();
    EXPECT_EQ(out.size(), c.frames / 3);
    EXPECT_EQ(firstDifference(out, plainDecimation(filter, mono)), -1);
}

INSTANTIATE_TEST_SUITE_P(Feeds, ChunkDecimatorTest, ::testing::ValuesIn(kFeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
