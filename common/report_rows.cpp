// Store operations on the text_window, report and delivery tables.
#include "common/meeting_store.h"

#include "common/store_connection.h"
#include "common/store_values_p.h"

#include <QVariant>

// ---- corrected text windows

bool MeetingStore::saveTextWindow(int64_t meetingId, int windowNo, int firstIdx, int lastIdx,
                                  const QString& cleanedText, int64_t llmMs, int tokensOut)
{
    // Saving the same window again replaces its row, because the conflict on (meeting_id,
    // window_no) turns the insert into an update from the excluded, newly supplied values. A null
    // string is bound as NULL, so COALESCE stores '' instead. The status is written as Done, which
    // is what cleanedTextWindow looks for.
    return run(QStringLiteral(
                   "INSERT INTO text_window (meeting_id, window_no, first_idx, last_idx, status, cleaned_text, llm_ms, tokens_out) "
                   "VALUES (?, ?, ?, ?, ?, COALESCE(?, ''), ?, ?) ON CONFLICT (meeting_id, window_no) DO UPDATE SET "
                   "first_idx = excluded.first_idx, last_idx = excluded.last_idx, status = excluded.status, "
                   "cleaned_text = excluded.cleaned_text, llm_ms = excluded.llm_ms, tokens_out = excluded.tokens_out"),
               {id64(meetingId), windowNo, firstIdx, lastIdx, word(jobStatusText(JobStatus::Done)), cleanedText,
                id64(llmMs), tokensOut});
}

// The result and found answer different questions: false means the query failed, while true with
// found false means no finished window is stored under that number.
bool MeetingStore::cleanedTextWindow(int64_t meetingId, int windowNo, QString& text, bool& found)
{
    text.clear();
    found = false;
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT cleaned_text FROM text_window WHERE meeting_id = ? AND window_no = ? AND status = ?"),
              {id64(meetingId), windowNo, word(jobStatusText(JobStatus::Done))}))
        return false;
    if (query.next()) {
        found = true;
        text = query.value(0).toString();
    }
    return true;
}

// ---- summaries

bool MeetingStore::saveSummary(int64_t meetingId, const QString& summaryJson)
{
    // One row per meeting: a second save replaces the JSON and its generation time together. A
    // null summary is stored as '', which loadSummary reports as not found.
    return run(QStringLiteral("INSERT INTO report (meeting_id, summary_json, generated_at) VALUES (?, COALESCE(?, ''), ?) "
                              "ON CONFLICT (meeting_id) DO UPDATE SET summary_json = excluded.summary_json, "
                              "generated_at = excluded.generated_at"),
               {id64(meetingId), summaryJson, utcNow()});
}

bool MeetingStore::loadSummary(int64_t meetingId, QString& json, bool& found)
{
    json.clear();
    found = false;
    QSqlQuery query(db);
    // The test on '' makes a row with an empty summary look the same as no row: the call succeeds
    // and found stays false.
    if (!exec(query, QStringLiteral("SELECT summary_json FROM report WHERE meeting_id = ? AND summary_json <> ''"),
              {id64(meetingId)}))
        return false;
    if (query.next()) {
        found = true;
        json = query.value(0).toString();
    }
    return true;
}

// ---- deliveries

bool MeetingStore::ensureDeliveryRow(int64_t meetingId, DeliveryKind kind)
{
    // OR IGNORE skips a row that would break a uniqueness constraint, so repeating the call does
    // not put a sent delivery back to Pending. True does not say whether a row was added.
    return run(QStringLiteral("INSERT OR IGNORE INTO delivery (meeting_id, kind, status) VALUES (?, ?, ?)"),
               {id64(meetingId), word(deliveryKindText(kind)), word(deliveryStatusText(DeliveryStatus::Pending))});
}

bool MeetingStore::isDeliverySent(int64_t meetingId, DeliveryKind kind, bool& sent)
{
    sent = false;
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT status FROM delivery WHERE meeting_id = ? AND kind = ?"),
              {id64(meetingId), word(deliveryKindText(kind))}))
        return false;
    // A delivery without a row counts as not sent, and the call still succeeds.
    sent = query.next() && query.value(0).toString() == QLatin1String(deliveryStatusText(DeliveryStatus::Sent));
    return true;
}

bool MeetingStore::markDeliverySent(int64_t meetingId, DeliveryKind kind, const QString& files)
{
    // The row is ensured first because an UPDATE that matches no row is not an SQL error and would
    // record nothing. A success counts as an attempt too: after two counted failures it leaves
    // attempts at 3, and the last error text is cleared.
    return ensureDeliveryRow(meetingId, kind)
        && run(QStringLiteral("UPDATE delivery SET status = ?, attempts = attempts + 1, files = ?, sent_at = ?, "
                              "error = NULL WHERE meeting_id = ? AND kind = ?"),
               {word(deliveryStatusText(DeliveryStatus::Sent)), files, utcNow(), id64(meetingId),
                word(deliveryKindText(kind))});
}

bool MeetingStore::markDeliveryFailed(int64_t meetingId, DeliveryKind kind, const QString& error, int& attempts)
{
    attempts = 0;
    if (!ensureDeliveryRow(meetingId, kind)
        || !run(QStringLiteral("UPDATE delivery SET status = ?, attempts = attempts + 1, error = ? "
                               "WHERE meeting_id = ? AND kind = ?"),
                {word(deliveryStatusText(DeliveryStatus::Failed)), error, id64(meetingId),
                 word(deliveryKindText(kind))}))
        return false;
    // The increment happens inside SQL, so the new count has to be read back. If this read fails
    // the method returns false with attempts at 0, although the failure itself is already
    // recorded.
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("SELECT attempts FROM delivery WHERE meeting_id = ? AND kind = ?"),
              {id64(meetingId), word(deliveryKindText(kind))})
        || !query.next())
        return false;
    attempts = query.value(0).toInt();
    return true;
}
