// The transcription thread: chunk ids in, segments stored in meeting time, one result per chunk.
//
// setOnResult() before start(); the callback runs on the transcription thread. join() from the
// owner's thread after the queue was closed: every queued chunk is transcribed first.
#pragma once

#include "common/meeting_format.h"
#include "pipeline/whisper_transcriber.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class BlockingQueue;
class MeetingStore;
class StoreConnection;
struct ChunkRow;

struct AsrResult {
    bool ok = false;
    int64_t chunkId = 0;
    int64_t meetingId = 0;      // 0 when the chunk row was not read
    int index = 0;
    int segmentCount = 0;
    int64_t asrMs = 0;          // from reading the row to the end of Whisper
    std::string text;           // trimmed segment texts joined by one space
    std::string error;
    bool retry = false;         // the failure was counted and the chunk put back for another try
};

class AsrWorker final {
public:
    AsrWorker(const QString& dbPath, WhisperTranscriber* transcriber, BlockingQueue* queue);
    ~AsrWorker();
    AsrWorker(const AsrWorker&) = delete;
    AsrWorker& operator=(const AsrWorker&) = delete;

    void setOnResult(std::function<void(const AsrResult&)> callback);
    void start();
    void join();

    // A chunk is transcribed at most this many times.
    static constexpr int kMaxAttempts = 3;

private:
    void run();
    AsrResult processChunk(StoreConnection& connection, int64_t chunkId);
    bool transcribeFile(MeetingStore& store, const ChunkRow& chunk, std::vector<WhisperSegment>& segments,
                        std::string& error);
    bool saveTranscript(StoreConnection& connection, const ChunkRow& chunk,
                        const std::vector<WhisperSegment>& segments, AsrResult& result);
    // Counts the failure; true when the chunk went back to RECEIVED for another try.
    bool recordFailure(MeetingStore& store, int64_t chunkId);

    QString dbPath;
    WhisperTranscriber* transcriber;
    BlockingQueue* queue;
    std::vector<float> decimationFilter;
    std::function<void(const AsrResult&)> onResult;
    std::thread thread;
};

// The meeting time of a chunk's start: chunk n covers the meeting from (n - 1) x 30 s.
inline int64_t chunkOffsetMs(int index)
{
    return int64_t(index - 1) * MeetingFormat::kChunkMs;
}

// Prompt of a chunk: the first 40 lexicon terms, then the end of the previous chunk.
std::string buildChunkPrompt(const QStringList& terms, const QString& previousText);
