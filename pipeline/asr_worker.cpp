// AsrWorker: decode, decimate, prompt, transcribe and store each chunk, counting failures.
#include "pipeline/asr_worker.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "common/store_transaction.h"
#include "language/lexicon.h"
#include "pipeline/blocking_queue.h"
#include "pipeline/ogg_opus.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

// Runs a thread that takes chunk ids from the queue and turns each chunk's audio into stored text.
// processChunk reads the row, marks it Transcribing, then calls transcribeFile and saveTranscript;
// if either step fails, recordFailure counts the attempt and picks the next status. The outcome
// goes to the callback, and its retry flag is all that signals another try: nothing here puts the
// id back in the queue.
std::string buildChunkPrompt(const QStringList& terms, const QString& previousText)
{
    QString prompt;
    if (!terms.isEmpty())
        prompt = terms.mid(0, 40).join(QStringLiteral(", ")) + QStringLiteral(". ");
    prompt += previousText;
    return prompt.toStdString();
}

// The filter is built once and reused for every chunk. The transcriber and the queue are used
// through plain pointers and not deleted here, so both must outlive the thread.
AsrWorker::AsrWorker(const QString& dbPath, WhisperTranscriber* transcriber, BlockingQueue* queue)
    : dbPath(dbPath), transcriber(transcriber), queue(queue), decimationFilter(makeDecimationFilter())
{
}

// Destroying a joinable std::thread ends the program, hence the join. It waits for run to return,
// so the queue must be closed first; after an earlier join() it does nothing.
AsrWorker::~AsrWorker()
{
    if (thread.joinable())
        thread.join();
}

void AsrWorker::setOnResult(std::function<void(const AsrResult&)> callback)
{
    // There is no lock around the callback, which run reads from its own thread.
    onResult = std::move(callback);
}

void AsrWorker::start()
{
    thread = std::thread([this] { run(); });
}

void AsrWorker::join()
{
    if (thread.joinable())
        thread.join();
}

void AsrWorker::run()
{
    // The connection is created inside run so that it is opened and used on the transcription
    // thread alone.
    StoreConnection connection(dbPath, QStringLiteral("asr"));
    if (!connection.open()) {
        std::fprintf(stderr, "thread ASR : base inaccessible (%s)\n", connection.lastError().toLocal8Bit().constData());
        return;
    }
    int64_t chunkId = 0;
    while (queue->pop(chunkId)) {
        const AsrResult result = processChunk(connection, chunkId);
        if (onResult)
            onResult(result);
    }
}

AsrResult AsrWorker::processChunk(StoreConnection& connection, int64_t chunkId)
{
    AsrResult result;
    result.chunkId = chunkId;
    MeetingStore store(connection.database());
    const auto started = std::chrono::steady_clock::now();

    ChunkRow chunk;
    std::vector<WhisperSegment> segments;
    bool transcribed = false;
    // The status is written only if the row was read. A missing row may leave no store error, in
    // which case the fixed text below explains the failure.
    if (store.chunkById(chunkId, chunk) && store.setChunkStatus(chunkId, ChunkStatus::Transcribing)) {
        result.meetingId = chunk.meetingId;
        result.index = chunk.idx;
        transcribed = transcribeFile(store, chunk, segments, result.error);
    } else {
        result.error = store.lastError().isEmpty() ? std::string("bloc absent de la base") : store.lastError().toStdString();
    }
    // The duration is taken before saving because saveTranscript writes it with the chunk.
    result.asrMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

    // When saving fails, the transaction object of saveTranscript is already gone, so the failure
    // count is written outside it.
    if (transcribed && saveTranscript(connection, chunk, segments, result))
        result.ok = true;
    else
        result.retry = recordFailure(store, chunkId);
    return result;
}

bool AsrWorker::transcribeFile(MeetingStore& store, const ChunkRow& chunk, std::vector<WhisperSegment>& segments,
                               std::string& error)
{
    QFile file(chunk.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "fichier audio introuvable : " + chunk.filePath.toStdString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> samples;
    if (!decodeOggOpusAt16k(decimationFilter, bytes.constData(), size_t(bytes.size()), samples, error))
        return false;

    QString previous;
    // The result is ignored on purpose of continuity only: with no earlier text, previous stays
    // empty and the prompt holds just the terms.
    store.lastSegmentText(chunk.meetingId, chunk.idx - 1, previous);
    const QString dataDir = QFileInfo(dbPath).absolutePath();
    // The lexicon is loaded again for each chunk, so a change to its file applies from the next
    // chunk on.
    const std::string prompt = buildChunkPrompt(lexiconTerms(loadLexicon(lexiconPath(dataDir))), previous);

    if (!transcriber->transcribe(samples, prompt, segments)) {
        error = "échec de la transcription par whisper";
        return false;
    }
    return true;
}

bool AsrWorker::saveTranscript(StoreConnection& connection, const ChunkRow& chunk,
                               const std::vector<WhisperSegment>& segments, AsrResult& result)
{
    MeetingStore store(connection.database());
    // Segment times are relative to the chunk. For chunk 3 the offset is 60000 ms, so a segment
    // starting at 1200 is stored at 61200.
    const int64_t offset = chunkOffsetMs(chunk.idx);

    StoreTransaction transaction(connection.database());
    // Old segments are deleted in the same transaction as the inserts, so transcribing a chunk
    // again replaces its text instead of doubling it. With no segments at all, the chunk is still
    // marked transcribed.
    bool ok = transaction.begun() && store.deleteSegments(chunk.id);
    for (size_t i = 0; ok && i < segments.size(); ++i) {
        const QString text = QString::fromStdString(segments[i].text).trimmed();
        ok = store.insertSegment(chunk.id, offset + segments[i].startMs, offset + segments[i].endMs, text);
        if (ok) {
            if (!result.text.empty())
                result.text += ' ';
            result.text += text.toStdString();
        }
    }
    ok = ok && store.markChunkTranscribed(chunk.id, result.asrMs);
    if (ok) {
        result.segmentCount = int(segments.size());
        if (transaction.commit())
            return true;
    }
    // A commit refused by a full disk leaves its reason with the transaction, not the store.
    result.error = transaction.failureText(store.lastError()).toStdString();
    if (result.error.empty())
        result.error = "enregistrement du texte impossible";
    return false;
}

bool AsrWorker::recordFailure(MeetingStore& store, int64_t chunkId)
{
    ChunkRow chunk;
    // The counter is raised first and read back after, so attempts includes this failure: 1 and 2
    // give Received, 3 gives Failed.
    if (!store.incrementChunkAttempts(chunkId) || !store.chunkById(chunkId, chunk))
        return false;
    const bool again = chunk.attempts < kMaxAttempts;
    // The result is true only if the status was really written and another try remains.
    return store.setChunkStatus(chunkId, again ? ChunkStatus::Received : ChunkStatus::Failed) && again;
}
