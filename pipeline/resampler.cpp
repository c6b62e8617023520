// resampleTo16k: kernel table, then one weighted sum per output sample.
#include "pipeline/resampler.h"

#include "common/meeting_format.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// Computes each output sample as a weighted sum of the input samples around its position, with
// weights read from a table built once per call. The table covers one side of the symmetric kernel
// and is indexed by distance. Its width grows with the input rate, so downsampling costs more per
// output sample.
std::vector<float> resampleTo16k(const std::vector<float>& input, int sampleRate)
{
    constexpr double kTargetRate = MeetingFormat::kSampleRate;
    constexpr double kPi = 3.141592653589793;
    constexpr double kTablePoints = 256.0;
    if (sampleRate == MeetingFormat::kSampleRate || sampleRate <= 0)
        return input;

    const double ratio = sampleRate / kTargetRate;
    // At 48000 Hz the ratio is 3, the cutoff about 0.307 and halfWidth about 52.2 input samples;
    // at 8000 Hz they are 0.5, 0.92 and about 17.4.
    const double cutoff = 0.92 * std::min(1.0, 1.0 / ratio);
    const double halfWidth = 16.0 / cutoff;

    const size_t tableSize = size_t(std::ceil(kTablePoints * halfWidth)) + 2;
    std::vector<float> table(tableSize);
    for (size_t i = 0; i < tableSize; ++i) {
        const double t = double(i) / kTablePoints;
        const double x = cutoff * t;
        const double sinc = x < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double window = std::fabs(t / halfWidth) >= 1.0
            ? 0.0
            : 0.42 + 0.5 * std::cos(kPi * t / halfWidth) + 0.08 * std::cos(2.0 * kPi * t / halfWidth);
        // Scaling by cutoff keeps the sum of the weights near 1, so the level is preserved.
        table[i] = float(cutoff * sinc * window);
    }

    const double n = double(input.size());
    const size_t outputSize = size_t(std::floor(n / ratio));
    std::vector<float> output(outputSize);
    const std::ptrdiff_t lastInput = std::ptrdiff_t(input.size()) - 1;
    for (size_t i = 0; i < outputSize; ++i) {
        const double x = double(i) * ratio;
        // Near the ends the missing neighbours simply add nothing, as if silence surrounded the
        // input.
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, std::ptrdiff_t(std::ceil(x - halfWidth)));
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(lastInput, std::ptrdiff_t(std::floor(x + halfWidth)));
        float sum = 0.0f;
        for (std::ptrdiff_t j = lo; j <= hi; ++j) {
            const size_t k = std::min(tableSize - 1, size_t(std::floor(std::fabs(x - double(j)) * kTablePoints + 0.5)));
            sum += input[size_t(j)] * table[k];
        }
        output[i] = sum;
    }
    return output;
}
