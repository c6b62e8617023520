// Turns one upload into files in the meeting folder and rows in meetings.db.
//
// receive() may run on several threads at once; each thread uses its own "net_<thread id>"
// connection. The callback runs on the calling thread after each stored upload.
#pragma once

#include "common/app_settings.h"
#include "pipeline/chunk_upload.h"

#include <QString>

#include <functional>
#include <string>

class MeetingStore;
class StoreConnection;
struct MeetingRow;

// The reply to an upload for a meeting that has stopped receiving.
inline constexpr char kMeetingClosedText[] = "réunion déjà terminée";

class ChunkReceiver final {
public:
    ChunkReceiver(const AppSettings& settings, const QString& dbPath);
    ChunkReceiver(const ChunkReceiver&) = delete;
    ChunkReceiver& operator=(const ChunkReceiver&) = delete;

    void setOnReceived(std::function<void(const ReceiveResult&)> callback);
    ReceiveResult receive(const ChunkUpload& upload);

private:
    StoreConnection* threadStore();
    bool storeMeetingInfo(StoreConnection& connection, const ChunkUpload& upload, ReceiveResult& result);
    bool storeChunk(StoreConnection& connection, const ChunkUpload& upload, ReceiveResult& result);
    bool findOrCreateMeeting(MeetingStore& store, const QString& reference, MeetingRow& meeting);
    // Whether the upload would change nothing of a meeting past receiving.
    bool repeatsMeetingInfo(const MeetingRow& meeting, const ChunkUpload& upload) const;
    bool repeatsChunk(MeetingStore& store, const MeetingRow& meeting, const ChunkUpload& upload,
                      ReceiveResult& result);
    bool stillReceiving(MeetingStore& store, int64_t meetingId, ReceiveResult& result);

    QString dataDir;
    QString dbPath;
    std::function<void(const ReceiveResult&)> onReceived;
};

// Writes one file into the meeting folder, atomically; outPath is set even when writing fails.
bool writeMeetingFile(const QString& dataDir, const std::string& reference, const QString& fileName,
                      const std::string& bytes, QString& outPath, std::string& error);

// "bloc_0007.ogg": the file name of an audio chunk.
QString chunkFileName(int index);

// Removes the temporary files that a chunk write cut short by the end of the process left in the
// meeting folder ("bloc_NNNN.ogg." and six characters); returns how many went.
int removeChunkTemporaries(const QString& dataDir, const QString& reference);
