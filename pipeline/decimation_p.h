// The block kernel of the decimation, shared by decimateBy3 and the chunk decimator: the filter's
// outputs whose every tap falls inside the input, a block at a time, and the plain sums at the
// edges. Every output equals the plain sum over the taps in order, as long as the including file
// is built without contraction (pipeline/CMakeLists.txt).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

// Input samples held in one array.
struct WholeInput {
    const float* x;
    // Input 3j, and how many groups of three follow it contiguously.
    const float* groups(long j, long& run) const
    {
        run = LONG_MAX;
        return x + 3 * j;
    }
    float at(long index) const { return x[index]; }
};

// Input samples held in a ring of mask + 1 groups of three: sample 3j + p sits in group j & mask.
struct RingInput {
    const float* x;
    long mask;
    const float* groups(long j, long& run) const
    {
        const long g = j & mask;
        run = mask + 1 - g;
        return x + 3 * g;
    }
    float at(long index) const { return x[3 * ((index / 3) & mask) + index % 3]; }
};

// Output i as the plain sum over the taps whose input index lies inside the first n samples.
template <class Input>
float edgeSample(const std::vector<float>& filter, const Input& input, long n, long i)
{
    const long taps = long(filter.size());
    const long centre = 3 * i + taps / 2;
    const long firstTap = std::max(0L, centre - (n - 1));
    const long lastTap = std::min(taps - 1, centre);
    float sum = 0.0f;
    for (long m = firstTap; m <= lastTap; ++m)
        sum += filter[size_t(m)] * input.at(centre - m);
    return sum;
}

// The outputs whose every tap falls inside the input, a block at a time. A block's inputs are
// split into three phases, x[3j + p] at column p, entry j - j0, so that for one tap the inputs
// of consecutive outputs are consecutive.
class BlockFilter {
public:
    static constexpr long kBlock = 1024;

    explicit BlockFilter(const std::vector<float>& filter)
        : filter(filter), taps(long(filter.size())), half(taps / 2), reach((half + 2) / 3),
          stride(kBlock + 2 * reach), buffer(size_t(3 * stride)), tapInputs(filter.size())
    {
        for (long m = 0; m < taps; ++m) {
            const long offset = half - m;                 // input index = 3i + offset
            const long p = ((offset % 3) + 3) % 3;
            tapInputs[size_t(m)] = buffer.data() + p * stride + reach + (offset - p) / 3;
        }
    }

    const std::vector<float>& filter;
    const long taps;
    const long half;
    const long reach;   // phase entries each side of an output; also the first inside output

    // The last inside output of n samples (below first when there is none).
    long last(long n) const { return (n - 1 - half) / 3; }

    // Outputs from .. to - 1 into out[from ..], reading only the first limit samples (those past
    // it count as zero, and no tap of an output reads past its last input).
    template <class Input>
    void run(const Input& input, long limit, long from, long to, float* out)
    {
        for (long start = from; start < to; start += kBlock) {
            const long count = std::min(kBlock, to - start);
            split(input, limit, start - reach, count + 2 * reach);
            filterSplit(count, out + start);
        }
    }

private:
    // The first count outputs of the block just split, into out (the kernel, in decimation.cpp).
    void filterSplit(long count, float* out) const;

    template <class Input>
    void split(const Input& input, long limit, long j0, long length)
    {
        float* const c0 = buffer.data();
        float* const c1 = c0 + stride;
        float* const c2 = c1 + stride;
        // Whole groups of three below the limit in one pass, the rest one by one.
        const long whole = std::max(0L, std::min(length, (limit - 3 * j0) / 3));
        for (long k = 0; k < whole;) {
            long run = 0;
            const float* x = input.groups(j0 + k, run);
            const long end = k + std::min(run, whole - k);
            for (; k < end; ++k, x += 3) {
                c0[k] = x[0];
                c1[k] = x[1];
                c2[k] = x[2];
            }
        }
        for (long k = whole; k < length; ++k) {
            for (long p = 0; p < 3; ++p) {
                const long index = 3 * (j0 + k) + p;
                buffer[size_t(p * stride + k)] = index < limit ? input.at(index) : 0.0f;
            }
        }
    }

    const long stride;
    std::vector<float> buffer;
    std::vector<const float*> tapInputs;
};

// Outputs from .. count - 1 of n samples, the inside from `from` on and the edges after it.
template <class Input>
void decimateTail(BlockFilter& blocks, const Input& input, long n, long from, float* out)
{
    const long count = n / 3;
    const long last = blocks.last(n);
    blocks.run(input, n, from, last + 1, out);
    for (long i = std::max(from, last + 1); i < count; ++i)
        out[i] = edgeSample(blocks.filter, input, n, i);
}
