// The mixdown of decoded Opus frames to mono, shared by the decoder and the chunk decimator.
#pragma once

#include <cstddef>

// One sample a frame: the channels added in order from 0 in single precision, then divided by
// their count (a division by 1 or 2 is exactly a product by 1 or 0.5).
inline void mixDown(const float* pcm, size_t frames, int channels, float* out)
{
    if (channels == 1) {
        for (size_t f = 0; f < frames; ++f)
            out[f] = 0.0f + pcm[f];
        return;
    }
    for (size_t f = 0; f < frames; ++f)
        out[f] = ((0.0f + pcm[2 * f]) + pcm[2 * f + 1]) * 0.5f;
}
