// The one way the server turns an Ogg Opus chunk into 16 kHz mono samples.
#pragma once

#include "pipeline/decimation.h"

#include <cstddef>
#include <string>
#include <vector>

// Decodes a single-stream Ogg Opus file to 48 kHz mono; channels are averaged and the
// pre-skip removed. False with a French error; decoded audio is bounded to kMaxDecodedSamples.
bool decodeOggOpus(const char* data, size_t size, std::vector<float>& samples, std::string& error);

// decodeOggOpus, then decimateBy3 with filter on success: the same samples and the same errors,
// the decimation running on a second thread while the packets are decoded. On failure samples
// is left empty and no thread is left running.
bool decodeOggOpusAt16k(const std::vector<float>& filter, const char* data, size_t size, std::vector<float>& samples,
                        std::string& error);

// Five minutes at 48 kHz: far above a 30-second chunk, far below what tiny packets can expand to.
inline constexpr size_t kMaxDecodedSamples = size_t(48000) * 300;
