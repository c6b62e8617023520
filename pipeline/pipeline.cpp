// Pipeline: start and stop order, the two callbacks, the completion check and the resume.
#include "pipeline/pipeline.h"

#include "common/activity_lines.h"
#include "common/log.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "common/thread_connection.h"

#include <QDir>

namespace {

// One slot per thread: the callbacks run on HTTP, import and transcription threads at the same
// time, and none of them uses another's connection.
thread_local ThreadConnectionSlot pipelineConnection;

} // namespace

std::string transcriptExcerpt(const std::string& text)
{
    const QString full = QString::fromStdString(text);
    return full.size() <= 80 ? text : (full.left(80) + QStringLiteral("...")).toStdString();
}

// Members are built in their order of declaration: the queues, the transcriber and the receiver
// come before the workers and the endpoint that take their addresses, and are destroyed after
// them. Keep that order in the header.
Pipeline::Pipeline(const AppSettings& settings, const ReportPauses& reportPauses)
    : settings(settings),
      dbPath(meetingsDbPath(settings.dataDir)),
      transcriber(settings.whisperModel.toStdString()),
      receiver(settings, dbPath),
      asrWorker(dbPath, &transcriber, &asrQueue),
      reportWorker(settings, &reportQueue, reportPauses),
      httpServer(settings.server, &receiver)
{
    // Both callbacks are set before start() launches any thread, so no event can come without one.
    // They capture this, hence the class can be neither copied nor assigned.
    receiver.setOnReceived([this](const ReceiveResult& result) { onChunkReceived(result); });
    asrWorker.setOnResult([this](const AsrResult& result) { onAsrResult(result); });
}

Pipeline::~Pipeline()
{
    // The threads use the members, so they must be joined before the first member is destroyed.
    // After an explicit stop() this does nothing.
    stop();
}

bool Pipeline::start(QString& error)
{
    StoreConnection main(dbPath, QStringLiteral("main"));
    if (!openDatabase(error))
        return false;
    // Opened only once openDatabase has migrated the schema; resume then works on this connection,
    // in the owner's thread.
    if (!main.open()) {
        error = QStringLiteral("base inaccessible : ") + main.lastError();
        return false;
    }
    if (!loadModels(error))
        return false;

    asrWorker.start();
    reportWorker.start();
    // Set before the port is tried: if bind fails, the two workers are already running, and stop()
    // must still close their queues and join them.
    running = true;

    // The port is taken before the resume, so that a start that fails on it leaves the store as
    // it was; uploads wait in the listen queue until the endpoint serves, last.
    if (!httpServer.bind()) {
        error = QStringLiteral("impossible d'ouvrir le port %1 (déjà utilisé ?)").arg(settings.server.port);
        return false;
    }
    resume(main);

    httpServer.start();
    return true;
}

bool Pipeline::openDatabase(QString& error)
{
    StoreConnection migration(dbPath, QStringLiteral("migration"));
    // The order matters: the folder must exist before the lock file can be created in it, and the
    // lock must be held before the migration, so that a second server never alters a store in use.
    if (!QDir().mkpath(settings.dataDir)) {
        error = QStringLiteral("base inaccessible :  ");
        return false;
    }
    // A second server on the same folder would resume and transcribe the first one's chunks.
    if (!dataDirLock.acquire(QDir(settings.dataDir).filePath(QStringLiteral("plenord.lock")))) {
        error = (dataDirLock.lockedElsewhere() ? QStringLiteral("dossier de données déjà utilisé par un autre serveur : ")
                                               : QStringLiteral("base inaccessible : dossier de données non inscriptible : "))
            + QDir::toNativeSeparators(settings.dataDir);
        return false;
    }
    QString migrationError;
    if (migration.open()) {
        MeetingStore store(migration.database());
        // A store that opens but cannot be written would refuse every upload after "prêt".
        if (store.migrateSchema() && store.checkWritable())
            return true;
        // Copied now because the store goes out of scope before the message is built.
        migrationError = store.lastError();
    }
    error = QStringLiteral("base inaccessible : ") + migration.lastError() + QLatin1Char(' ') + migrationError;
    return false;
}

// Called before the worker threads start, so a model that cannot be loaded ends the start with
// nothing to stop.
bool Pipeline::loadModels(QString& error)
{
    logMessage("chargement de whisper (" + settings.whisperModel.toStdString() + ")...");
    if (!transcriber.load()) {
        error = QStringLiteral("chargement de whisper impossible : ") + settings.whisperModel;
        return false;
    }
    return reportWorker.loadModels(error);
}

void Pipeline::resume(StoreConnection& connection)
{
    MeetingStore store(connection.database());

    QList<ChunkRow> interrupted;
    // Nothing has been queued yet in this run, so a chunk still marked Transcribing was cut off by
    // an earlier stop. Back to Received, it is found by the next query along with the chunks that
    // never started.
    store.chunksByStatus(ChunkStatus::Transcribing, interrupted);
    for (const ChunkRow& chunk : interrupted)
        store.setChunkStatus(chunk.id, ChunkStatus::Received);

    QList<ChunkRow> received;
    store.chunksByStatus(ChunkStatus::Received, received);
    for (const ChunkRow& chunk : received)
        asrQueue.push(chunk.id);

    QList<MeetingRow> toReport;
    // Both calls fill one list, which relies on meetingsByStatus adding to it rather than
    // replacing its content.
    store.meetingsByStatus(MeetingStatus::Finalizing, toReport);
    store.meetingsByStatus(MeetingStatus::ReportReady, toReport);
    for (const MeetingRow& meeting : toReport)
        reportQueue.push(meeting.id);

    QList<MeetingRow> receiving;
    store.meetingsByStatus(MeetingStatus::Receiving, receiving);
    // Before the endpoint opens, no write is under way: what a killed write left is stray.
    int temporaries = 0;
    for (const QList<MeetingRow>* meetings : {&toReport, &receiving}) {
        for (const MeetingRow& meeting : *meetings)
            temporaries += removeChunkTemporaries(settings.dataDir, meeting.reference);
    }
    if (temporaries > 0)
        logDetail("reprise : " + std::to_string(temporaries) + " fichier(s) temporaire(s) de bloc supprimé(s)");
    // Catches a meeting whose chunks were all done before the stop but which had not moved on. The
    // transcription thread may be running the same check by now; the transition in
    // checkMeetingComplete lets only one of them queue the report.
    for (const MeetingRow& meeting : receiving)
        checkMeetingComplete(connection, meeting.id);

    logMessage("reprise : " + std::to_string(received.size()) + " bloc(s) à transcrire, "
               + std::to_string(toReport.size()) + " réunion(s) à terminer");
}

// Stops the producers before their consumers: the endpoint feeds the transcription queue, and the
// transcription thread can still queue a report through checkMeetingComplete, so the report queue
// is closed only after that thread is joined.
void Pipeline::stop()
{
    if (!running)
        return;
    httpServer.stop();
    asrQueue.close();
    asrWorker.join();
    reportWorker.requestStop();
    reportQueue.close();
    reportWorker.join();
    running = false;
}

// Runs on the caller's thread and uses the same receiver as the HTTP endpoint, so imported chunks
// follow the same path as uploaded ones.
ReceiveResult Pipeline::submitChunk(const ChunkUpload& upload)
{
    return receiver.receive(upload);
}

void Pipeline::onChunkReceived(const ReceiveResult& result)
{
    // Index 0 is the meeting's data record, which carries no audio; chunks count from 1.
    if (result.index != 0)
        logMessage(ActivityLine::chunkReceivedLine(result.meetingId, result.index, result.last, result.isNew));
    else
        logMessage(ActivityLine::chunkStartLine(result.meetingId));
    // A chunk sent again is not new and must not be transcribed twice.
    if (result.isNew && result.chunkId > 0)
        asrQueue.push(result.chunkId);
    StoreConnection* connection = threadConnection();
    // A last chunk that has just arrived is normally still to be transcribed, so the count falls
    // short and onAsrResult completes the meeting later. This check serves when nothing is left to
    // transcribe.
    if (connection && result.last)
        checkMeetingComplete(*connection, result.meetingId);
}

void Pipeline::onAsrResult(const AsrResult& result)
{
    StoreConnection* connection = threadConnection();
    if (result.ok) {
        logMessage(ActivityLine::chunkTranscribedLine(result.meetingId, result.index, result.asrMs / 1000,
                                                      transcriptExcerpt(result.text)));
    } else {
        logMessage("bloc " + std::to_string(result.chunkId) + " : échec de la transcription (" + result.error + ")");
        // Only a counted failure is tried again: a chunk whose failure could not be written (a
        // full disk) would otherwise be retried without end; the next start resumes it.
        ChunkRow chunk;
        if (result.retry && connection && MeetingStore(connection->database()).chunkById(result.chunkId, chunk)
            && chunk.status == ChunkStatus::Received)
            asrQueue.push(result.chunkId);
    }
    // Done after a failure too: a chunk marked Failed counts towards completion and may be the one
    // the meeting was waiting for.
    if (connection && result.meetingId > 0)
        checkMeetingComplete(*connection, result.meetingId);
}

// May run on several threads at once for the same meeting. It returns without effect while the
// last index is unknown or when a query fails, leaving the decision to a later check.
void Pipeline::checkMeetingComplete(StoreConnection& connection, int64_t meetingId)
{
    MeetingStore store(connection.database());
    MeetingRow meeting;
    if (!store.meetingById(meetingId, meeting) || meeting.lastIndex <= 0)
        return;
    int transcribed = 0;
    int failed = 0;
    if (!store.countChunks(meetingId, 1, meeting.lastIndex, ChunkStatus::Transcribed, transcribed)
        || !store.countChunks(meetingId, 1, meeting.lastIndex, ChunkStatus::Failed, failed))
        return;
    // Failed chunks do not hold the meeting back: with a last index of 5, 4 transcribed and 1
    // failed go on, while 4 transcribed and none failed wait.
    if (transcribed + failed != meeting.lastIndex)
        return;
    bool changed = false;
    // Two threads can both find the count complete; only the one whose call changed the status
    // goes on, so the report is queued once.
    if (!store.transitionMeeting(meetingId, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed) || !changed)
        return;
    logMessage(ActivityLine::meetingFinishedLine(meeting.reference.toStdString(), transcribed, failed));
    // Queued after the status is stored: if the server dies in between, resume finds the meeting
    // Finalizing and queues it again.
    reportQueue.push(meetingId);
}

StoreConnection* Pipeline::threadConnection()
{
    return pipelineConnection.get(dbPath, QStringLiteral("pipeline_"));
}
