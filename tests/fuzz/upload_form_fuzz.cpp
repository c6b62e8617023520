// Fuzz target: upload forms built from arbitrary bytes, split into parts at NUL bytes.
#include "pipeline/upload_form.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Cuts the input at NUL bytes into at most nine parts, assigns them by position to the form, and
// checks what parse() accepts or refuses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        // Once nine parts exist, a further NUL is data of the ninth.
        if (data[i] == 0 && parts.size() < 9)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    UploadForm form;
    for (size_t i = 0; i < 7 && i < parts.size(); ++i)
        form.fields[kUploadFieldNames[i]] = parts[i];
    // Presence depends on the number of parts, so an empty eighth part is still audio.
    if (parts.size() > 7) {
        form.hasAudio = true;
        form.audio = parts[7];
    }
    if (parts.size() > 8) {
        form.hasModele = true;
        form.modele = parts[8];
    }
    ChunkUpload upload;
    std::string error;
    if (form.parse(upload, error)) {
        // An accepted reference has 15 characters, as in 20250101_120000.
        if (upload.index < 0 || upload.index > kMaxChunkIndex || upload.reference.size() != 15)
            __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
