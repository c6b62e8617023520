// Store operations on the meeting, chunk and segment tables.
#include "common/meeting_store.h"

#include "common/store_connection.h"
#include "common/store_values_p.h"

#include <QVariant>

namespace {

// The readers below fetch columns by position, so a column added, removed or moved here needs the
// same change in readMeetingRow. The text stops before any WHERE so that each query can append its
// own condition and order.
const QString kMeetingHead = QStringLiteral(
    "SELECT id, reference, type_code, instruction, status, last_index, created_at, updated_at, "
    "error_message, participants, use_ai FROM meeting");
const QString kChunkHead = QStringLiteral(
    "SELECT id, meeting_id, idx, file_path, size_bytes, received_at, status, attempts FROM chunk");

// The result tells whether the status word was recognised. It is parsed last, so the other fields
// are already filled when this returns false.
bool readMeetingRow(const QSqlQuery& query, MeetingRow& row)
{
    row.id = query.value(0).toLongLong();
    row.reference = query.value(1).toString();
    row.typeCode = query.value(2).toString();
    row.instruction = query.value(3).toString();
    // last_index is NULL until setLastIndex writes it, because insertMeeting leaves it out; -1
    // stands for that state and cannot be confused with index 0.
    row.lastIndex = query.value(5).isNull() ? -1 : query.value(5).toInt();
    row.createdAt = query.value(6).toString();
    row.updatedAt = query.value(7).toString();
    row.errorMessage = query.value(8).toString();
    row.participants = query.value(9).toString();
    row.useAi = query.value(10).toLongLong() != 0;
    return parseMeetingStatus(query.value(4).toString().toStdString(), row.status);
}

// Works like readMeetingRow, with the positions of kChunkHead: the status is column 6 and is
// parsed last, after attempts from column 7.
bool readChunkRow(const QSqlQuery& query, ChunkRow& row)
{
    row.id = query.value(0).toLongLong();
    row.meetingId = query.value(1).toLongLong();
    row.idx = query.value(2).toInt();
    row.filePath = query.value(3).toString();
    row.sizeBytes = query.value(4).toLongLong();
    row.receivedAt = query.value(5).toString();
    row.attempts = query.value(7).toInt();
    return parseChunkStatus(query.value(6).toString().toStdString(), row.status);
}

} // namespace

// ---- meetings

bool MeetingStore::insertMeeting(const QString& reference, const QString& typeCode, const QString& instruction,
                                 int64_t& id, bool& inserted, bool useAi)
{
    // Taken once, so that created_at and updated_at of a new meeting are identical.
    const QString now = utcNow();
    QSqlQuery query(db);
    // The reference is UNIQUE, so a repeated one leaves the existing row untouched, its type and
    // instruction included. COALESCE matters here: a null QString is bound as NULL, which the NOT
    // NULL column refuses, and OR IGNORE would then skip the row without an error.
    if (!exec(query,
              QStringLiteral("INSERT OR IGNORE INTO meeting (reference, type_code, instruction, status, created_at, updated_at, "
                             "use_ai) VALUES (?, ?, COALESCE(?, ''), ?, ?, ?, ?)"),
              {reference, typeCode, instruction, word(meetingStatusText(MeetingStatus::Receiving)), now, now,
               useAi ? 1 : 0}))
        return false;
    // 1 for a new row, 0 when the reference already existed. SQLite keeps this count per
    // connection, so it is read before another statement can run.
    const bool added = query.numRowsAffected() == 1;
    MeetingRow row;
    // Looks the row up by reference because an ignored insert yields no new row id. The outputs
    // are set only after this succeeds, so a failed call leaves id and inserted as they were.
    if (!meetingByReference(reference, row))
        return false;
    id = row.id;
    inserted = added;
    return true;
}

// False covers three cases: the statement failed, no meeting has this reference, or its status
// word is unknown. Only the first one writes lastErrorText, and only the last one has filled row.
bool MeetingStore::meetingByReference(const QString& reference, MeetingRow& row)
{
    QSqlQuery query(db);
    return exec(query, kMeetingHead + QStringLiteral(" WHERE reference = ?"), {reference})
        && query.next() && readMeetingRow(query, row);
}

bool MeetingStore::meetingById(int64_t id, MeetingRow& row)
{
    QSqlQuery query(db);
    return exec(query, kMeetingHead + QStringLiteral(" WHERE id = ?"), {id64(id)})
        && query.next() && readMeetingRow(query, row);
}

// Replaces type and instruction together; a null instruction becomes an empty one, as the column
// is NOT NULL. Like the other setters built on runOneRow, it returns false when no meeting has
// this id.
bool MeetingStore::setMeetingType(int64_t id, const QString& typeCode, const QString& instruction)
{
    return runOneRow(QStringLiteral("UPDATE meeting SET type_code = ?, instruction = COALESCE(?, ''), updated_at = ? WHERE id = ?"),
                     {typeCode, instruction, utcNow(), id64(id)});
}

bool MeetingStore::setParticipants(int64_t id, const QString& participants)
{
    return runOneRow(QStringLiteral("UPDATE meeting SET participants = COALESCE(?, ''), updated_at = ? WHERE id = ?"),
                     {participants, utcNow(), id64(id)});
}

bool MeetingStore::setUseAi(int64_t id, bool useAi)
{
    return runOneRow(QStringLiteral("UPDATE meeting SET use_ai = ?, updated_at = ? WHERE id = ?"),
                     {useAi ? 1 : 0, utcNow(), id64(id)});
}

bool MeetingStore::setLastIndex(int64_t id, int lastIndex)
{
    return runOneRow(QStringLiteral("UPDATE meeting SET last_index = ?, updated_at = ? WHERE id = ?"),
                     {lastIndex, utcNow(), id64(id)});
}

// Moves the status only if it is still the expected one. The return value tells whether the
// statement ran, changed whether the meeting moved: true with changed false means it was in
// another state or does not exist.
bool MeetingStore::transitionMeeting(int64_t id, MeetingStatus from, MeetingStatus to, bool& changed)
{
    changed = false;
    QSqlQuery query(db);
    // Test and update are one statement, so of two callers attempting the same transition only one
    // sees changed set. A successful move also clears the error message of the earlier state.
    if (!exec(query,
              QStringLiteral("UPDATE meeting SET status = ?, error_message = NULL, updated_at = ? WHERE id = ? AND status = ?"),
              {word(meetingStatusText(to)), utcNow(), id64(id), word(meetingStatusText(from))}))
        return false;
    changed = query.numRowsAffected() == 1;
    return true;
}

// Appends to rows without clearing it, so a list that already holds entries keeps them in front.
bool MeetingStore::meetingsByStatus(MeetingStatus status, QList<MeetingRow>& rows)
{
    QSqlQuery query(db);
    if (!exec(query, kMeetingHead + QStringLiteral(" WHERE status = ? ORDER BY id"), {word(meetingStatusText(status))}))
        return false;
    while (query.next()) {
        MeetingRow row;
        const bool known = readMeetingRow(query, row);
        // Appended before the check: when a status is unknown, the call returns false and the list
        // ends with the row that caused it.
        rows.append(row);
        if (!known)
            return false;
    }
    return true;
}

// ---- chunks

bool MeetingStore::insertChunk(int64_t meetingId, int idx, const QString& filePath, int64_t sizeBytes,
                               int64_t& id, bool& inserted)
{
    // The table allows one chunk per meeting and index. A second insert of the same pair keeps the
    // first file path, size and status, and reports the existing id with inserted false.
    QSqlQuery query(db);
    if (!exec(query,
              QStringLiteral("INSERT OR IGNORE INTO chunk (meeting_id, idx, file_path, size_bytes, received_at, status) "
                             "VALUES (?, ?, ?, ?, ?, ?)"),
              {id64(meetingId), idx, filePath, id64(sizeBytes), utcNow(), word(chunkStatusText(ChunkStatus::Received))}))
        return false;
    const bool added = query.numRowsAffected() == 1;
    // A local receives the id so that the caller's variables change only when the whole call
    // succeeds.
    int64_t found = 0;
    if (!findChunkId(meetingId, idx, found))
        return false;
    id = found;
    inserted = added;
    return true;
}

// As in meetingByReference, false means either a failed statement or no such chunk; id is written
// only when one is found.
bool MeetingStore::findChunkId(int64_t meetingId, int idx, int64_t& id)
{
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT id FROM chunk WHERE meeting_id = ? AND idx = ?"), {id64(meetingId), idx})
        || !query.next())
        return false;
    id = query.value(0).toLongLong();
    return true;
}

bool MeetingStore::chunkById(int64_t id, ChunkRow& row)
{
    QSqlQuery query(db);
    return exec(query, kChunkHead + QStringLiteral(" WHERE id = ?"), {id64(id)})
        && query.next() && readChunkRow(query, row);
}

bool MeetingStore::setChunkStatus(int64_t id, ChunkStatus status)
{
    return runOneRow(QStringLiteral("UPDATE chunk SET status = ? WHERE id = ?"), {word(chunkStatusText(status)), id64(id)});
}

// The addition happens inside the statement, so no earlier read of the count is needed and
// concurrent increments are not lost.
bool MeetingStore::incrementChunkAttempts(int64_t id)
{
    return runOneRow(QStringLiteral("UPDATE chunk SET attempts = attempts + 1 WHERE id = ?"), {id64(id)});
}

// Status and duration go into one UPDATE, so this call cannot leave a chunk marked transcribed
// without its asr_ms.
bool MeetingStore::markChunkTranscribed(int64_t id, int64_t asrMs)
{
    return runOneRow(QStringLiteral("UPDATE chunk SET status = ?, asr_ms = ? WHERE id = ?"),
                     {word(chunkStatusText(ChunkStatus::Transcribed)), id64(asrMs), id64(id)});
}

bool MeetingStore::chunksByStatus(ChunkStatus status, QList<ChunkRow>& rows)
{
    QSqlQuery query(db);
    // Groups the chunks by meeting and puts them in recording index order within each, whatever
    // order they arrived in.
    if (!exec(query, kChunkHead + QStringLiteral(" WHERE status = ? ORDER BY meeting_id, idx"), {word(chunkStatusText(status))}))
        return false;
    while (query.next()) {
        ChunkRow row;
        const bool known = readChunkRow(query, row);
        rows.append(row);
        if (!known)
            return false;
    }
    return true;
}

// Both ends are included: 0 to 9 covers ten indexes. As an index occurs once per meeting, a count
// of lastIdx - firstIdx + 1 means that every chunk of the range exists and has this status. A
// reversed range counts 0.
bool MeetingStore::countChunks(int64_t meetingId, int firstIdx, int lastIdx, ChunkStatus status, int& count)
{
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT COUNT(*) FROM chunk WHERE meeting_id = ? AND idx BETWEEN ? AND ? AND status = ?"),
              {id64(meetingId), firstIdx, lastIdx, word(chunkStatusText(status))})
        || !query.next())
        return false;
    count = query.value(0).toInt();
    return true;
}

// ---- segments

bool MeetingStore::deleteSegments(int64_t chunkId)
{
    // Uses run rather than runOneRow, because a chunk without segments, or with several, is a
    // normal case and not a failure.
    return run(QStringLiteral("DELETE FROM segment WHERE chunk_id = ?"), {id64(chunkId)});
}

// Nothing in the table makes a segment unique: storing a chunk's segments again without
// deleteSegments first would double its text.
bool MeetingStore::insertSegment(int64_t chunkId, int64_t startMs, int64_t endMs, const QString& text)
{
    return run(QStringLiteral("INSERT INTO segment (chunk_id, start_ms, end_ms, text) VALUES (?, ?, ?, COALESCE(?, ''))"),
               {id64(chunkId), id64(startMs), id64(endMs), text});
}

bool MeetingStore::meetingSegments(int64_t meetingId, QList<SegmentRow>& rows)
{
    QSqlQuery query(db);
    // A segment knows only its chunk, so the join supplies both the meeting filter and the index.
    // Sorting by index before start time keeps the text in chunk order even if chunks were
    // transcribed out of order.
    if (!exec(query,
              QStringLiteral("SELECT s.chunk_id, c.idx, s.start_ms, s.end_ms, s.text FROM segment s "
                             "JOIN chunk c ON s.chunk_id = c.id WHERE c.meeting_id = ? ORDER BY c.idx, s.start_ms"),
              {id64(meetingId)}))
        return false;
    while (query.next()) {
        rows.append({query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toLongLong(),
                     query.value(3).toLongLong(), query.value(4).toString()});
    }
    return true;
}

bool MeetingStore::lastSegmentText(int64_t meetingId, int idx, QString& text)
{
    // Cleared first, so true with an empty text can mean that the chunk has no segment, or no such
    // chunk exists; false is left for a failed statement.
    text.clear();
    QSqlQuery query(db);
    // Descending start time with LIMIT 1 picks the segment that starts last: of starts 0, 4000 and
    // 9000 it returns the one at 9000.
    if (!exec(query,
              QStringLiteral("SELECT s.text FROM segment s JOIN chunk c ON s.chunk_id = c.id "
                             "WHERE c.meeting_id = ? AND c.idx = ? ORDER BY s.start_ms DESC LIMIT 1"),
              {id64(meetingId), idx}))
        return false;
    if (query.next())
        text = query.value(0).toString();
    return true;
}
