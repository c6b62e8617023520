// The plain decimation that the fast paths are compared with, and the inputs that show a fault.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace decimation_reference {

// Output i sums h[m] x[3i + 63 - m] over m in order, terms outside the input left out.
inline std::vector<float> plainDecimation(const std::vector<float>& filter, const std::vector<float>& input)
{
    const long n = long(input.size());
    const long half = long(filter.size()) / 2;
    std::vector<float> out(n < 3 ? 0 : size_t(n / 3));
    for (size_t i = 0; i < out.size(); ++i) {
        float sum = 0.0f;
        for (long m = 0; m < long(filter.size()); ++m) {
            const long k = long(3 * i) + half - m;
            if (k >= 0 && k < n)
                sum += filter[size_t(m)] * input[size_t(k)];
        }
        out[i] = sum;
    }
    return out;
}

// 127 taps that all weigh on their output, the outermost ones included (the real filter's are
// almost zero there, so a wrong sample under them would go unseen).
inline std::vector<float> heavyFilter(size_t count = 127)
{
    std::vector<float> taps(count);
    for (size_t m = 0; m < taps.size(); ++m)
        taps[m] = 0.3f + 0.2f * float(std::sin(0.7 * double(m)));
    return taps;
}

// Samples that differ from one another, seeded apart for each use.
inline std::vector<float> noise(size_t n, uint32_t seed)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
    }
    return x;
}

// Index of the first difference in bits, or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return long(i);
    }
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

} // namespace decimation_reference
