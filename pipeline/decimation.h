// The 48 kHz to 16 kHz decimation of the decoded chunks: the low-pass filter and decimateBy3.
#pragma once

#include <vector>

// 127-tap Blackman-windowed low-pass at 0.15 of the input rate, taps summing to 1.
std::vector<float> makeDecimationFilter();

// Filters 48 kHz samples and keeps every third one (16 kHz), without delay.
std::vector<float> decimateBy3(const std::vector<float>& filter, const std::vector<float>& input);
