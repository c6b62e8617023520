// Encoding 16 kHz mono samples into one Ogg Opus chunk, as the phone sends them.
#pragma once

#include <string>
#include <vector>

// A complete Ogg Opus stream (serial 20556, 20 ms VOIP packets at 24 kbit/s) in out. False with
// "compression Opus impossible" when encoding fails, and false without an error for no sample.
bool encodeOggOpus(const std::vector<float>& samples, std::string& out, std::string& error);

inline constexpr int kOggOpusSerial = 20556;
