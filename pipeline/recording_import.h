// Importing a recording file as a meeting: decoded, dated, cut into 30-second Ogg Opus chunks
// and handed to the running Pipeline as if a phone had sent them.
//
// runImport blocks on the calling thread (the desktop program's import thread); the stop flag
// may be set from another thread.
#pragma once

#include "pipeline/chunk_upload.h"
#include "pipeline/import_request.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>

class Pipeline;

// True when every chunk was accepted; reference is the meeting chosen (empty when decoding
// failed), error the reason of a failure and left alone on success.
bool runImport(Pipeline* pipeline, const ImportRequest& request, const std::atomic<bool>* cancel, QString* reference,
               QString* error);

// Submits one upload; false with "bloc N refusé : message" unless the receiver answers 200.
bool submitImportChunk(Pipeline* pipeline, const ChunkUpload& upload, QString* error);

// The first free reference: modified minus the audio's whole seconds, one second later while
// a file or folder of that name exists in dataDir.
QString importReference(const QDateTime& modified, int64_t sampleCount, const QString& dataDir);
