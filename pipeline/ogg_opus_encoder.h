// Encoding 16 kHz mono samples into one Ogg Opus chunk, as the phone sends them.
#pragma once

#include <ogg/ogg.h>

#include <string>
#include <vector>

// A complete Ogg Opus stream (serial 20556, 20 ms VOIP packets at 24 kbit/s) in out. False with
// "compression Opus impossible" when encoding fails, and false without an error for no sample.
bool encodeOggOpus(const std::vector<float>& samples, std::string& out, std::string& error);

// Appends every page libogg has ready (all of them when flush) to out, header then body.
void appendOggPage(ogg_stream_state& stream, std::string& out, bool flush);

inline constexpr int kOggOpusSerial = 20556;
