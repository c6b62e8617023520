// The decimation filter, its block kernel and decimateBy3. Built with -O3 and without
// contraction, so that a product and its sum are rounded apart, as in the plain sum of the taps.
#include "pipeline/decimation.h"

#include "pipeline/decimation_p.h"

#include <cmath>
#include <cstring>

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

// Sixteen floats, read from and written to any float's address.
using Lanes = float __attribute__((vector_size(64)));

inline void loadLanes(Lanes& lanes, const float* from)
{
    std::memcpy(&lanes, from, sizeof lanes);
}

inline void storeLanes(float* to, const Lanes& lanes)
{
    std::memcpy(to, &lanes, sizeof lanes);
}

// out[b] = sum over m in order of filter[m] * tapInputs[m][b], for b < count. Sixty-four outputs
// at a time keep their sums in registers across all the taps; each lane adds its own terms in
// order, so every output is the plain sum. The file is built without contraction, so a product
// and its sum are rounded apart everywhere.
__attribute__((target_clones("avx512f", "avx2", "default")))
void filterBlock(const float* filter, long taps, const float* const* tapInputs, long count, float* out)
{
    long b = 0;
    for (; b + 64 <= count; b += 64) {
        Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
        for (long m = 0; m < taps; ++m) {
            const float* x = tapInputs[m] + b;
            const float h = filter[m];
            Lanes x0, x1, x2, x3;
            loadLanes(x0, x);
            loadLanes(x1, x + 16);
            loadLanes(x2, x + 32);
            loadLanes(x3, x + 48);
            s0 = s0 + h * x0;
            s1 = s1 + h * x1;
            s2 = s2 + h * x2;
            s3 = s3 + h * x3;
        }
        storeLanes(out + b, s0);
        storeLanes(out + b + 16, s1);
        storeLanes(out + b + 32, s2);
        storeLanes(out + b + 48, s3);
    }
    for (; b + 16 <= count; b += 16) {
        Lanes s = {};
        for (long m = 0; m < taps; ++m) {
            Lanes x;
            loadLanes(x, tapInputs[m] + b);
            s = s + filter[m] * x;
        }
        storeLanes(out + b, s);
    }
    for (; b < count; ++b) {
        float s = 0.0f;
        for (long m = 0; m < taps; ++m)
            s += filter[m] * tapInputs[m][b];
        out[b] = s;
    }
}

} // namespace

void BlockFilter::filterSplit(long count, float* out) const
{
    filterBlock(filter.data(), taps, tapInputs.data(), count, out);
}

std::vector<float> decimateBy3(const std::vector<float>& filter, const std::vector<float>& input)
{
    const long n = long(input.size());
    if (n < 3)
        return {};
    const long count = n / 3;
    std::vector<float> output(static_cast<size_t>(count));
    BlockFilter blocks(filter);
    const WholeInput whole{input.data()};
    for (long i = 0; i < std::min(blocks.reach, count); ++i)
        output[size_t(i)] = edgeSample(filter, whole, n, i);
    decimateTail(blocks, whole, n, blocks.reach, output.data());
    return output;
}
