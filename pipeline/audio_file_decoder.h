// Decoding any recording file to 16 kHz mono: Ogg Opus with our own decoder, every other
// format (and an Ogg file that decoder refuses) through the system's media decoders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// True when samples holds at least one 16 kHz sample; false with samples empty and a French error.
bool decodeAudioFile(const std::wstring& path, std::vector<float>& samples, std::string& error);

// Appends the mean of each whole frame of interleaved values; a trailing partial frame is dropped.
void appendMonoFrames(const float* values, size_t count, int channels, std::vector<float>& track);
