// Fuzz target: the Ogg Opus chunk decoder and the decimation on whatever it decodes.
#include "pipeline/ogg_opus.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<float> filter = makeDecimationFilter();
    std::vector<float> samples;
    std::string error;
    if (decodeOggOpus(reinterpret_cast<const char*>(data), size, samples, error)) {
        if (samples.size() > kMaxDecodedSamples)
            __builtin_trap();
        decimateBy3(filter, samples);
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
