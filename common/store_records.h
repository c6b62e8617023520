// Rows of meetings.db as the server passes them around, and the state words stored for them.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

enum class MeetingStatus { Receiving, Finalizing, ReportReady, Mailed, Interrupted, Error };
enum class ChunkStatus { Received, Transcribing, Transcribed, Failed };
enum class JobStatus { Pending, Running, Done, Failed };

// Which mail of a meeting a delivery row is about: the final report or the raw text.
enum class DeliveryKind { Final, Raw };
enum class DeliveryStatus { Pending, Sent, Failed };

const char* meetingStatusText(MeetingStatus status);
const char* chunkStatusText(ChunkStatus status);
const char* jobStatusText(JobStatus status);
const char* deliveryKindText(DeliveryKind kind);
const char* deliveryStatusText(DeliveryStatus status);
bool parseMeetingStatus(const std::string& word, MeetingStatus& out);
bool parseChunkStatus(const std::string& word, ChunkStatus& out);

struct MeetingRow {
    int64_t id = 0;
    QString reference;
    QString typeCode;
    QString instruction;
    QString participants;
    bool useAi = true;
    MeetingStatus status = MeetingStatus::Receiving;
    int lastIndex = -1;                     // -1 while the last chunk is unknown
    QString createdAt;
    QString updatedAt;
    QString errorMessage;
};

struct ChunkRow {
    int64_t id = 0;
    int64_t meetingId = 0;
    int idx = 0;
    QString filePath;
    int64_t sizeBytes = 0;
    QString receivedAt;
    ChunkStatus status = ChunkStatus::Received;
    int attempts = 0;
};

// One transcript segment with the index of its chunk; times in ms from the meeting's start.
struct SegmentRow {
    int64_t chunkId = 0;
    int chunkIdx = 0;
    int64_t startMs = 0;
    int64_t endMs = 0;
    QString text;
};
