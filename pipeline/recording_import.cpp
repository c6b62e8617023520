// runImport: decode, date, data record, then each chunk, with the stop flag before each one.
#include "pipeline/recording_import.h"

#include "common/activity_lines.h"
#include "common/log.h"
#include "common/meeting_format.h"
#include "pipeline/audio_file_decoder.h"
#include "pipeline/ogg_opus_encoder.h"
#include "pipeline/pipeline.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

using MeetingFormat::kChunkSamples;

// A null flag means that the import cannot be interrupted.
bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

} // namespace

// Takes the file's modification time as the end of the recording and goes back by its length in
// whole seconds: 90 s of audio modified at 14:30:00 start at 14:28:30.
QString importReference(const QDateTime& modified, int64_t sampleCount, const QString& dataDir)
{
    QDateTime start = modified.addSecs(-(sampleCount / MeetingFormat::kSampleRate));
    QString reference = start.toString(QLatin1String(MeetingFormat::kReferenceFormat));
    // A reference whose folder exists belongs to another meeting; moving on second by second keeps
    // the import from mixing its chunks with that one.
    while (QFileInfo::exists(meetingFolder(dataDir, reference))) {
        start = start.addSecs(1);
        reference = start.toString(QLatin1String(MeetingFormat::kReferenceFormat));
    }
    return reference;
}

// Any outcome but Stored ends the import; the error text prefers the receiver's detail and falls
// back on its message.
bool submitImportChunk(Pipeline* pipeline, const ChunkUpload& upload, QString* error)
{
    const ReceiveResult result = pipeline->submitChunk(upload);
    if (result.outcome == ReceiveOutcome::Stored)
        return true;
    *error = QStringLiteral("bloc %1 refusé : %2")
                 .arg(upload.index)
                 .arg(QString::fromStdString(result.detail.empty() ? result.message : result.detail));
    return false;
}

// Blocks its thread until the last chunk is submitted. The reference is set before anything is
// sent, so after a later failure it still names the meeting begun; only a failed decoding clears
// it.
bool runImport(Pipeline* pipeline, const ImportRequest& request, const std::atomic<bool>* cancel, QString* reference,
               QString* error)
{
    const std::string name = QFileInfo(request.filePath).fileName().toStdString();
    logMessage("import de " + name + " : décodage...");

    std::vector<float> samples;
    std::string decodeError;
    QString failure;
    bool ok = decodeAudioFile(QDir::toNativeSeparators(request.filePath).toStdWString(), samples, decodeError);
    if (!ok) {
        failure = QString::fromStdString(decodeError);
        reference->clear();
    } else {
        const int64_t n = int64_t(samples.size());
        *reference = importReference(QFileInfo(request.filePath).lastModified(), n, request.dataDir);
        // Rounded up so that the tail gets its own chunk: at 480000 samples a chunk, 1000000
        // samples make 3, the last one running from 960000 to 1000000.
        const int64_t chunks = (n + kChunkSamples - 1) / kChunkSamples;
        logMessage(ActivityLine::importLine(name, n / MeetingFormat::kSamplesPerMinute, chunks, reference->toStdString()));

        // Sent first, as index 0: it alone carries the type, instruction, participants and AI
        // choice, and the audio chunks refer to it by reference only. If it is refused, no audio
        // is sent.
        ChunkUpload record;
        record.reference = reference->toStdString();
        record.index = 0;
        record.typeCode = MeetingFormat::kDefaultMeetingType;
        record.instruction = request.instruction.toStdString();
        record.participants = request.participants.toStdString();
        record.useAi = request.useAi;
        ok = submitImportChunk(pipeline, record, &failure);

        for (int64_t i = 0; ok && i < chunks; ++i) {
            // Leaves ok true; the test after the loop turns the interruption into a failure.
            if (cancelled(cancel))
                break;
            const auto begin = samples.begin() + std::ptrdiff_t(i * kChunkSamples);
            const auto end = samples.begin() + std::ptrdiff_t(std::min((i + 1) * kChunkSamples, n));
            ChunkUpload chunk;
            chunk.reference = record.reference;
            chunk.index = int(i + 1);
            // Only the final chunk is marked last, so an import cut short never announces the end
            // of its meeting.
            chunk.last = i + 1 == chunks;
            chunk.hasAudio = true;
            std::string encodeError;
            if (!encodeOggOpus(std::vector<float>(begin, end), chunk.audio, encodeError)) {
                failure = QString::fromStdString(encodeError);
                ok = false;
                break;
            }
            ok = submitImportChunk(pipeline, chunk, &failure);
        }
        // Also true when the flag was raised during the last chunk: the import then reports an
        // interruption although every chunk was submitted.
        if (ok && cancelled(cancel)) {
            failure = QStringLiteral("import interrompu par l'arrêt du serveur");
            ok = false;
        }
    }

    // Success means that the chunks were handed over, not transcribed; error is then left
    // untouched.
    if (ok) {
        logMessage("import de " + name + " : blocs confiés au serveur, transcription en cours");
    } else {
        *error = failure;
        logMessage("import de " + name + " : échec (" + failure.toStdString() + ")");
    }
    return ok;
}
