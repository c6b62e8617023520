// The decimation filter and decimateBy3 against the plain sum of the taps.
#include "pipeline/decimation.h"

#include "decimation_reference.h"
#include "fixtures/ogg_opus_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

using namespace decimation_reference;

// Checks decimateBy3 in two ways: bit for bit against the plain sum of the taps, with the real
// filter and with one whose outer taps weigh heavily, and then by its effect on constants and
// tones. The first catches a wrong sample or a changed order of additions; the second shows that
// the filter itself has unit gain, symmetry and a cut-off between the two tones.
TEST(Decimation, EqualsTheDirectSumBitForBit)
{
    for (const std::vector<float>& filter : {makeDecimationFilter(), heavyFilter()}) {
        for (size_t n : {3, 130, 190, 191, 192, 2000, 48001}) {
            std::vector<float> input(n);
            for (size_t i = 0; i < n; ++i)
                input[i] = float(std::sin(0.37 * double(i)) + 0.25 * std::cos(0.011 * double(i * i % 977)));
            const std::vector<float> fast = decimateBy3(filter, input);
            ASSERT_EQ(fast.size(), n / 3);
            EXPECT_EQ(firstDifference(fast, plainDecimation(filter, input)), -1) << "n " << n;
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
    // Output i reads inputs 3i - 63 to 3i + 63, so outputs 21 to 978 have all 127 taps inside the
    // 3,000 samples; 30 to 969 stays well within that.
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
        // Output i is centred on input 3i, so the two are compared without a shift; a delay in the
        // filter would show as an error.
        lowError = std::max(lowError, double(std::fabs(lowOut[i] - low[3 * i])));
    }
    EXPECT_LT(highPower / 15800, 1e-4);
    EXPECT_LT(lowError, 0.01);
}
} // namespace
