// Storing uploads: meeting rows, chunk rows and the files of the meeting folder.
#include "pipeline/chunk_receiver.h"

#include "common/meeting_format.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "common/store_transaction.h"
#include "common/thread_connection.h"
#include "platform/private_files.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// One connection per thread, shared by every receiver.
thread_local ThreadConnectionSlot threadStoreSlot;

} // namespace

QString chunkFileName(int index)
{
    return QStringLiteral("bloc_%1.ogg").arg(index, 4, 10, QLatin1Char('0'));
}

int removeChunkTemporaries(const QString& dataDir, const QString& reference)
{
    static const QRegularExpression temporary(QStringLiteral("^bloc_\\d+\\.ogg\\.[A-Za-z0-9]{6}$"));
    if (reference.isEmpty())
        return 0;
    QDir folder(QDir(dataDir).filePath(reference));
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
    const QString folder = QDir(dataDir).filePath(QString::fromStdString(reference));
    outPath = QDir(folder).filePath(fileName);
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
    onReceived = std::move(callback);
}

ReceiveResult ChunkReceiver::receive(const ChunkUpload& upload)
{
    ReceiveResult result;
    result.index = upload.index;
    result.last = upload.last;

    StoreConnection* connection = threadStore();
    if (!connection) {
        result.message = "base de données inaccessible";
        return result;
    }
    const bool stored = upload.index != 0 ? storeChunk(*connection, upload, result)
                                          : storeMeetingInfo(*connection, upload, result);
    if (!stored)
        return result;
    result.outcome = ReceiveOutcome::Stored;
    if (onReceived)
        onReceived(result);
    return result;
}

StoreConnection* ChunkReceiver::threadStore()
{
    return threadStoreSlot.get(dbPath, QStringLiteral("net_"));
}

bool ChunkReceiver::findOrCreateMeeting(MeetingStore& store, const QString& reference, int64_t& meetingId)
{
    // A meeting already known is read without a write: every chunk after its first would
    // otherwise wait for the write lock, and so for another upload's commit, to insert nothing.
    MeetingRow known;
    if (store.meetingByReference(reference, known)) {
        meetingId = known.id;
        return true;
    }
    bool inserted = false;
    return store.insertMeeting(reference, QLatin1String(MeetingFormat::kDefaultMeetingType), QString(), meetingId,
                               inserted);
}

bool ChunkReceiver::storeMeetingInfo(StoreConnection& connection, const ChunkUpload& upload, ReceiveResult& result)
{
    MeetingStore store(connection.database());
    const QString reference = QString::fromStdString(upload.reference);
    const QString typeCode = QString::fromStdString(upload.typeCode);
    const QString instruction = QString::fromStdString(upload.instruction);
    bool inserted = false;
    const bool rowsStored = store.insertMeeting(reference, typeCode, instruction, result.meetingId, inserted)
        && (inserted || store.setMeetingType(result.meetingId, typeCode, instruction))
        && store.setParticipants(result.meetingId, QString::fromStdString(upload.participants))
        && store.setUseAi(result.meetingId, upload.useAi);
    if (!rowsStored) {
        result.message = store.lastError().toStdString();
        return false;
    }
    if (!upload.hasTemplate)
        return true;
    QString path;
    return writeMeetingFile(dataDir, upload.reference, QLatin1String(MeetingFormat::kMeetingTemplateFile),
                            upload.templateBytes, path, result.message);
}

bool ChunkReceiver::storeChunk(StoreConnection& connection, const ChunkUpload& upload, ReceiveResult& result)
{
    MeetingStore store(connection.database());
    if (!findOrCreateMeeting(store, QString::fromStdString(upload.reference), result.meetingId)) {
        result.message = store.lastError().toStdString();
        return false;
    }
    QString path;
    if (!writeMeetingFile(dataDir, upload.reference, chunkFileName(upload.index), upload.audio, path, result.message))
        return false;

    StoreTransaction transaction(connection.database());
    const bool stored = transaction.begun()
        && store.insertChunk(result.meetingId, upload.index, path, int64_t(upload.audio.size()), result.chunkId,
                             result.isNew)
        && (!upload.last || store.setLastIndex(result.meetingId, upload.index));
    if (!stored) {
        result.message = store.lastError().toStdString();
        return false;
    }
    return transaction.commit();
}
