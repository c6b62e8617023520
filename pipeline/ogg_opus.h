// The one way the server turns an Ogg Opus chunk into 16 kHz mono samples.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Decodes a single-stream Ogg Opus file to 48 kHz mono; channels are averaged and the
// pre-skip removed. False with a French error; decoded audio is bounded to kMaxDecodedSamples.
bool decodeOggOpus(const char* data, size_t size, std::vector<float>& samples, std::string& error);

// 127-tap Blackman-windowed low-pass at 0.15 of the input rate, taps summing to 1.
std::vector<float> makeDecimationFilter();

// Filters 48 kHz samples and keeps every third one (16 kHz), without delay.
std::vector<float> decimateBy3(const std::vector<float>& filter, const std::vector<float>& input);

// Five minutes at 48 kHz: far above a 30-second chunk, far below what tiny packets can expand to.
inline constexpr size_t kMaxDecodedSamples = size_t(48000) * 300;
