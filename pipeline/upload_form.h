// The parts of one upload POST that the endpoint reads, and their validation into a ChunkUpload.
#pragma once

#include "pipeline/chunk_upload.h"

#include <map>
#include <string>

struct UploadForm {
    std::map<std::string, std::string> fields;   // text parts, first of each name
    bool hasAudio = false;
    std::string audio;
    bool hasModele = false;
    std::string modele;

    std::string value(const char* name) const;
    // Fills the upload; false with the first French validation error.
    bool parse(ChunkUpload& upload, std::string& error) const;
};

// The names of the text parts the endpoint copies into a form, in order.
extern const char* const kUploadFieldNames[7];

inline constexpr size_t kMaxAudioBytes = 2097152;
inline constexpr size_t kMaxTemplateBytes = 5242880;
inline constexpr size_t kMaxTextFieldBytes = 8192;
inline constexpr int kMaxChunkIndex = 100000;
