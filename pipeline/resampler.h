// Bringing mono samples of any rate to 16 kHz with a windowed-sinc kernel.
#pragma once

#include <vector>

// Blackman-windowed sinc over 16 zero crossings per side, cut-off 0.92 of the lower Nyquist
// rate, tabulated at 1/256 sample. 16000 Hz, or a rate of 0 or less, is returned unchanged.
std::vector<float> resampleTo16k(const std::vector<float>& input, int sampleRate);
