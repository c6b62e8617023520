// The meeting server as one object: database, queues, transcription, receiver and endpoint.
//
// Construct, start() once, stop(), destroy, all on the owner's thread. The two callbacks run
// on the threads that produce their events (HTTP handlers, the import thread, the
// transcription thread); work crosses threads only through the queues and the database.
#pragma once

#include "common/app_settings.h"
#include "pipeline/asr_worker.h"
#include "pipeline/blocking_queue.h"
#include "pipeline/chunk_http_server.h"
#include "pipeline/chunk_receiver.h"
#include "pipeline/report_worker.h"
#include "pipeline/whisper_transcriber.h"
#include "platform/private_files.h"

#include <QString>

#include <cstdint>
#include <memory>

class StoreConnection;

// A transcript as the log shows it: at most 80 UTF-16 code units, then "...".
std::string transcriptExcerpt(const std::string& text);

class Pipeline final {
public:
    // The pauses of the report worker are the product's unless a test shortens them.
    explicit Pipeline(const AppSettings& settings, const ReportPauses& reportPauses = ReportPauses());
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool start(QString& error);
    void stop();
    ReceiveResult submitChunk(const ChunkUpload& upload);
    int port() const { return httpServer.port(); }

private:
    bool openDatabase(QString& error);
    bool loadModels(QString& error);
    void resume(StoreConnection& connection);
    void onChunkReceived(const ReceiveResult& result);
    void onAsrResult(const AsrResult& result);
    void checkMeetingComplete(StoreConnection& connection, int64_t meetingId);
    StoreConnection* threadConnection();

    AppSettings settings;
    QString dbPath;
    BlockingQueue asrQueue;
    BlockingQueue reportQueue;
    WhisperTranscriber transcriber;
    ChunkReceiver receiver;
    AsrWorker asrWorker;
    ReportWorker reportWorker;
    ChunkHttpServer httpServer;
    bool running = false;
    ExclusiveFileLock dataDirLock;   // held for the server's life: one server per data folder
};
