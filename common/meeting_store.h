// Every operation on meetings.db, run on the calling thread's connection.
//
// Operations never throw and never log: they return false on failure and keep the driver's
// error text in lastError(). An update that must change exactly one row returns false with no
// error text when it changed none; a read that finds no row does the same.
#pragma once

#include "common/store_records.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <cstdint>

// Executes a prepared query; on failure sets lastError to the query's error text.
bool execQuery(QSqlQuery& query, QString& lastError);

class MeetingStore final {
public:
    explicit MeetingStore(const QSqlDatabase& db);

    QString lastError() const { return lastErrorText; }

    // Schema
    bool migrateSchema();                   // brings the file to version 5; a newer one is left alone
    int schemaVersion();                    // -1 on failure
    // A write that changes nothing: false, with the driver's reason, on a store that opened
    // but cannot be written (a read-only file or folder).
    bool checkWritable();
    bool execStatements(const QStringList& statements);

    // Meetings
    // A new meeting starts RECEIVING with the given AI choice; an existing one is left as it is.
    bool insertMeeting(const QString& reference, const QString& typeCode, const QString& instruction,
                       int64_t& id, bool& inserted, bool useAi = true);
    bool meetingByReference(const QString& reference, MeetingRow& row);
    bool meetingById(int64_t id, MeetingRow& row);
    bool setMeetingType(int64_t id, const QString& typeCode, const QString& instruction);
    bool setParticipants(int64_t id, const QString& participants);
    bool setUseAi(int64_t id, bool useAi);
    bool setLastIndex(int64_t id, int lastIndex);
    // Compare-and-set: changed is true for exactly one of several callers moving the same meeting.
    bool transitionMeeting(int64_t id, MeetingStatus from, MeetingStatus to, bool& changed);
    bool meetingsByStatus(MeetingStatus status, QList<MeetingRow>& rows);

    // Chunks
    bool insertChunk(int64_t meetingId, int idx, const QString& filePath, int64_t sizeBytes,
                     int64_t& id, bool& inserted);
    bool findChunkId(int64_t meetingId, int idx, int64_t& id);
    bool chunkById(int64_t id, ChunkRow& row);
    bool setChunkStatus(int64_t id, ChunkStatus status);
    bool incrementChunkAttempts(int64_t id);
    bool markChunkTranscribed(int64_t id, int64_t asrMs);
    bool chunksByStatus(ChunkStatus status, QList<ChunkRow>& rows);
    bool countChunks(int64_t meetingId, int firstIdx, int lastIdx, ChunkStatus status, int& count);

    // Segments
    bool deleteSegments(int64_t chunkId);
    bool insertSegment(int64_t chunkId, int64_t startMs, int64_t endMs, const QString& text);
    bool meetingSegments(int64_t meetingId, QList<SegmentRow>& rows);
    bool lastSegmentText(int64_t meetingId, int idx, QString& text);

    // Corrected text windows
    bool saveTextWindow(int64_t meetingId, int windowNo, int firstIdx, int lastIdx,
                        const QString& cleanedText, int64_t llmMs, int tokensOut);
    bool cleanedTextWindow(int64_t meetingId, int windowNo, QString& text, bool& found);

    // Summaries
    bool saveSummary(int64_t meetingId, const QString& summaryJson);
    bool loadSummary(int64_t meetingId, QString& json, bool& found);

    // Deliveries
    bool ensureDeliveryRow(int64_t meetingId, DeliveryKind kind);
    bool isDeliverySent(int64_t meetingId, DeliveryKind kind, bool& sent);
    bool markDeliverySent(int64_t meetingId, DeliveryKind kind, const QString& files);
    bool markDeliveryFailed(int64_t meetingId, DeliveryKind kind, const QString& error, int& attempts);

private:
    // Prepares the statement, binds the values in order and executes it.
    bool exec(QSqlQuery& query, const QString& sql, const QVariantList& values);
    bool run(const QString& sql, const QVariantList& values);
    bool runOneRow(const QString& sql, const QVariantList& values);
    bool runStep(const QStringList& statements);

    QSqlDatabase db;
    QString lastErrorText;
};
