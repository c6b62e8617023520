// Storing uploads: meeting rows, chunk rows and the files of the meeting folder.
#include "pipeline/chunk_receiver.h"

#include "common/meeting_format.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "common/store_transaction.h"
#include "common/thread_connection.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// One connection per thread, shared by every receiver.
thread_local ThreadConnectionSlot threadStoreSlot;

// What the sender reads of a failed write: the path stays in the server's log.
const char kFileWriteFailed[] = "écriture du fichier impossible";

// Compares the sizes first, so a file of another length is turned down without being read. A file
// that cannot be opened counts as different. fromRawData borrows the bytes without a copy, which
// is enough because the comparison ends before the call returns.
bool sameFileBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(bytes.size()))
        return false;
    return file.readAll() == QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
}

// Sets the outcome by which storeMeetingInfo and storeChunk tell a closed meeting from a failed
// write.
void refuseClosed(ReceiveResult& result)
{
    result.outcome = ReceiveOutcome::MeetingClosed;
    result.message = kMeetingClosedText;
}

// Leaves the outcome as it was and splits the reason: message gets the fixed text, detail the full
// error with the path, which logRefusedUpload prefers.
void fileFailed(ReceiveResult& result, const std::string& error)
{
    result.message = kFileWriteFailed;
    result.detail = error;
}

} // namespace

QString chunkFileName(int index)
{
    // Four is a least width, not a limit: 7 gives bloc_0007.ogg and 12345 gives bloc_12345.ogg.
    return QStringLiteral("bloc_%1.ogg").arg(index, 4, 10, QLatin1Char('0'));
}

int removeChunkTemporaries(const QString& dataDir, const QString& reference)
{
    // Stricter than the wildcard used for the listing: bloc_0007.ogg.aB3xY9 is removed, while
    // bloc_0007.ogg.partial has seven characters after the last dot and stays. A finished
    // bloc_0007.ogg matches neither.
    static const QRegularExpression temporary(QStringLiteral("^bloc_\\d+\\.ogg\\.[A-Za-z0-9]{6}$"));
    if (reference.isEmpty())
        return 0;
    QDir folder(meetingFolder(dataDir, reference));
    int removed = 0;
    for (const QString& name : folder.entryList({QStringLiteral("bloc_*.ogg.*")}, QDir::Files | QDir::Hidden)) {
        if (temporary.match(name).hasMatch() && folder.remove(name))
            ++removed;
    }
    return removed;
}

bool writeMeetingFile(const QString& dataDir, const std::string& reference, const QString& fileName,
                      const std::string& bytes, QString& outPath, std::string& error)
{
    const QString folder = meetingFolder(dataDir, QString::fromStdString(reference));
    outPath = QDir(folder).filePath(fileName);
    // The folder has to exist before the file can be created in it; when makePrivateDir fails, the
    // write is not tried.
    const bool ok = makePrivateDir(folder)
        && writePrivateFile(outPath, QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    if (!ok)
        error = "écriture du fichier impossible : " + outPath.toStdString();
    return ok;
}

ChunkReceiver::ChunkReceiver(const AppSettings& settings, const QString& dbPath)
    : dataDir(settings.dataDir), dbPath(dbPath)
{
}

void ChunkReceiver::setOnReceived(std::function<void(const ReceiveResult&)> callback)
{
    // Assigned without a lock while receive() may read it on several threads, so set the callback
    // before uploads are served.
    onReceived = std::move(callback);
}

ReceiveResult ChunkReceiver::receive(const ChunkUpload& upload)
{
    ReceiveResult result;
    // Filled in before the first step that can fail, so a refused result carries them too.
    result.index = upload.index;
    result.last = upload.last;

    StoreConnection* connection = threadStore();
    if (!connection) {
        result.message = "base de données inaccessible";
        return result;
    }
    // Index 0 carries the meeting's data record; any other index is an audio chunk.
    const bool stored = upload.index != 0 ? storeChunk(*connection, upload, result)
                                          : storeMeetingInfo(*connection, upload, result);
    if (!stored)
        return result;
    // Reached after the commit of a new upload, and also for an accepted repeat that wrote
    // nothing, so the callback must cope with the same upload twice.
    result.outcome = ReceiveOutcome::Stored;
    if (onReceived)
        onReceived(result);
    return result;
}

StoreConnection* ChunkReceiver::threadStore()
{
    return threadStoreSlot.get(dbPath, QStringLiteral("net_"));
}

bool ChunkReceiver::findOrCreateMeeting(MeetingStore& store, const QString& reference, MeetingRow& meeting)
{
    // A meeting already known is read without a write: every chunk after its first would
    // otherwise wait for the write lock, and so for another upload's commit, to insert nothing.
    if (store.meetingByReference(reference, meeting))
        return true;
    // Until its data record says otherwise, a meeting is raw text: nothing of it leaves the PC.
    meeting = MeetingRow();
    meeting.reference = reference;
    // Another upload may have created the row since the lookup. The flag is not passed on, because
    // storeChunk goes on with the id either way and checks the status again inside its
    // transaction.
    bool inserted = false;
    return store.insertMeeting(reference, QLatin1String(MeetingFormat::kDefaultMeetingType), QString(), meeting.id,
                               inserted, false);
}

// False has two meanings: the row could not be read, or the meeting is closed. Only the second
// sets the outcome, so callers test that before asking for a database error.
bool ChunkReceiver::stillReceiving(MeetingStore& store, int64_t meetingId, ReceiveResult& result)
{
    // Called after a write of the transaction: the status cannot change until it ends.
    MeetingRow meeting;
    if (!store.meetingById(meetingId, meeting))
        return false;
    if (meeting.status == MeetingStatus::Receiving)
        return true;
    refuseClosed(result);
    return false;
}

bool ChunkReceiver::repeatsMeetingInfo(const MeetingRow& meeting, const ChunkUpload& upload) const
{
    const QString folder = meetingFolder(dataDir, meeting.reference);
    // A template is compared only when the upload brings one; without it, matching fields are
    // enough.
    return meeting.typeCode == QString::fromStdString(upload.typeCode)
        && meeting.instruction == QString::fromStdString(upload.instruction)
        && meeting.participants == QString::fromStdString(upload.participants) && meeting.useAi == upload.useAi
        && (!upload.hasTemplate
            || sameFileBytes(QDir(folder).filePath(QLatin1String(MeetingFormat::kMeetingTemplateFile)),
                             upload.templateBytes));
}

bool ChunkReceiver::storeMeetingInfo(StoreConnection& connection, const ChunkUpload& upload, ReceiveResult& result)
{
    MeetingStore store(connection.database());
    const QString reference = QString::fromStdString(upload.reference);
    MeetingRow known;
    // Identical data sent again to a meeting past receiving succeeds without a write, and anything
    // different is refused. The meeting may still close just after this lookup, which
    // stillReceiving catches inside the transaction.
    if (store.meetingByReference(reference, known) && known.status != MeetingStatus::Receiving) {
        if (!repeatsMeetingInfo(known, upload)) {
            refuseClosed(result);
            return false;
        }
        result.meetingId = known.id;
        return true;
    }
    const QString typeCode = QString::fromStdString(upload.typeCode);
    const QString instruction = QString::fromStdString(upload.instruction);
    StoreTransaction transaction(connection.database());
    bool inserted = false;
    // The order matters: insertMeeting is the write that must precede stillReceiving, and the
    // updates follow only if the meeting is open. setMeetingType is skipped for a new row, which
    // insertMeeting has just given the same type and instruction.
    const bool rowsStored = transaction.begun()
        && store.insertMeeting(reference, typeCode, instruction, result.meetingId, inserted)
        && stillReceiving(store, result.meetingId, result)
        && (inserted || store.setMeetingType(result.meetingId, typeCode, instruction))
        && store.setParticipants(result.meetingId, QString::fromStdString(upload.participants))
        && store.setUseAi(result.meetingId, upload.useAi);
    // Returns before the commit, and before the next branch could replace the text set by
    // refuseClosed.
    if (result.outcome == ReceiveOutcome::MeetingClosed)
        return false;
    if (!rowsStored || !transaction.commit()) {
        result.message = transaction.failureText(store.lastError()).toStdString();
        return false;
    }
    if (!upload.hasTemplate)
        return true;
    QString path;
    std::string error;
    // The rows are already committed here. If the file fails they stay, and sending the record
    // again while the meeting is receiving repeats both steps.
    if (writeMeetingFile(dataDir, upload.reference, QLatin1String(MeetingFormat::kMeetingTemplateFile),
                         upload.templateBytes, path, error))
        return true;
    fileFailed(result, error);
    return false;
}

bool ChunkReceiver::repeatsChunk(MeetingStore& store, const MeetingRow& meeting, const ChunkUpload& upload,
                                 ReceiveResult& result)
{
    ChunkRow chunk;
    int64_t chunkId = 0;
    // A repeat needs a known row, the same bytes on disk and, when marked last, the same end of
    // meeting: chunk 7 marked last is refused if lastIndex is 9, even with equal audio.
    const bool repeat = store.findChunkId(meeting.id, upload.index, chunkId) && store.chunkById(chunkId, chunk)
        && sameFileBytes(chunk.filePath, upload.audio) && (!upload.last || meeting.lastIndex == upload.index);
    if (!repeat) {
        refuseClosed(result);
        return false;
    }
    result.chunkId = chunkId;
    return true;
}

bool ChunkReceiver::storeChunk(StoreConnection& connection, const ChunkUpload& upload, ReceiveResult& result)
{
    MeetingStore store(connection.database());
    MeetingRow meeting;
    if (!findOrCreateMeeting(store, QString::fromStdString(upload.reference), meeting)) {
        result.message = store.lastError().toStdString();
        return false;
    }
    result.meetingId = meeting.id;
    // Tested before the file is written, so a meeting found past receiving keeps its stored audio
    // untouched.
    if (meeting.status != MeetingStatus::Receiving)
        return repeatsChunk(store, meeting, upload, result);
    QString path;
    std::string error;
    // The file comes before the row, so a committed row names a file that was written. If the
    // transaction then fails, the file remains, and a new attempt writes to the same name.
    if (!writeMeetingFile(dataDir, upload.reference, chunkFileName(upload.index), upload.audio, path, error)) {
        fileFailed(result, error);
        return false;
    }

    StoreTransaction transaction(connection.database());
    const bool stored = transaction.begun()
        && store.insertChunk(result.meetingId, upload.index, path, int64_t(upload.audio.size()), result.chunkId,
                             result.isNew)
        && stillReceiving(store, result.meetingId, result)
        && (!upload.last || store.setLastIndex(result.meetingId, upload.index));
    if (result.outcome == ReceiveOutcome::MeetingClosed) {
        // insertChunk may have filled these for a row that is not going to be committed, so they
        // are cleared and the result does not name it.
        result.chunkId = 0;
        result.isNew = false;
        return false;
    }
    if (!stored || !transaction.commit()) {
        result.message = transaction.failureText(store.lastError()).toStdString();
        return false;
    }
    return true;
}
