// Rows of meetings.db as the server passes them around, and the state words stored for them.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// A meeting's status moves forward only; every step after the first is a compare-and-set
// of transitionMeeting:
//   (new row)    -> RECEIVING     MeetingStore::insertMeeting, from ChunkReceiver on the first
//                                 upload of a reference, data record or audio chunk
//   RECEIVING    -> FINALIZING    Pipeline::checkMeetingComplete, once chunks 1 to last_index
//                                 are all TRANSCRIBED or FAILED
//   FINALIZING   -> REPORT_READY  ReportWorker::produceReport, the PDF and the .docx written
//   REPORT_READY -> MAILED        ReportWorker::sendReport, in one transaction with the FINAL
//                                 delivery's SENT
// INTERRUPTED and ERROR are read (the desktop shows them) but never written.
enum class MeetingStatus { Receiving, Finalizing, ReportReady, Mailed, Interrupted, Error };

// A chunk's status:
//   (new row)    -> RECEIVED      MeetingStore::insertChunk, from ChunkReceiver::storeChunk
//   RECEIVED     -> TRANSCRIBING  AsrWorker::processChunk, as it takes the chunk off the queue
//   TRANSCRIBING -> TRANSCRIBED   AsrWorker::saveTranscript through markChunkTranscribed, in
//                                 one transaction with the chunk's segments
//   TRANSCRIBING -> RECEIVED      AsrWorker::recordFailure, while the attempts are below
//                                 AsrWorker::kMaxAttempts (from RECEIVED when the step to
//                                 TRANSCRIBING itself failed)
//   TRANSCRIBING -> FAILED        AsrWorker::recordFailure, once the attempts reach it
//   TRANSCRIBING -> RECEIVED      Pipeline::resume at start, for a transcription a killed
//                                 process left
// Every value is written.
enum class ChunkStatus { Received, Transcribing, Transcribed, Failed };

// A text window's status: it is created DONE and rewritten DONE (MeetingStore::saveTextWindow,
// from CorrectionStage::run), and DONE is the only value looked for (cleanedTextWindow, from
// the same). PENDING, RUNNING and FAILED are neither written nor read.
enum class JobStatus { Pending, Running, Done, Failed };

// Which mail of a meeting a delivery row is about: the final report or the raw text.
enum class DeliveryKind { Final, Raw };

// A delivery's status, one row per meeting and kind; each mark adds one to its attempts:
//   (no row)       -> PENDING  MeetingStore::ensureDeliveryRow, the first step of both marks
//   PENDING/FAILED -> SENT     MeetingStore::markDeliverySent once the mail server accepted the
//                              mail: RAW from ReportWorker::sendRawText, FINAL from
//                              ReportWorker::sendReport in one transaction with MAILED
//   PENDING/FAILED -> FAILED   MeetingStore::markDeliveryFailed, from the same two after the
//                              last try failed, unless a stop cut the first one
// SENT is final: sendRawText skips a RAW row that is SENT, and sendReport runs only before
// MAILED. A row stays PENDING only when the update after ensureDeliveryRow fails. SENT is read
// by isDeliverySent (the RAW mail), FAILED by the desktop; PENDING is written but never read.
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
