// The store handle, its statement helpers and the schema with its migration steps.
#include "common/meeting_store.h"

#include "common/store_transaction.h"

#include <QSqlError>
#include <QVariant>

namespace {

// Version 1: every table but delivery, the indexes and the meeting types.
const QStringList kStep1 = {
    QStringLiteral("CREATE TABLE meeting_type (code TEXT PRIMARY KEY, label TEXT NOT NULL, "
                   "default_instruction TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE meeting (id INTEGER PRIMARY KEY, reference TEXT NOT NULL UNIQUE, "
                   "type_code TEXT NOT NULL REFERENCES meeting_type(code), instruction TEXT NOT NULL, "
                   "status TEXT NOT NULL, last_index INTEGER, created_at TEXT NOT NULL, "
                   "updated_at TEXT NOT NULL, error_message TEXT)"),
    QStringLiteral("CREATE TABLE chunk (id INTEGER PRIMARY KEY, meeting_id INTEGER NOT NULL REFERENCES meeting(id), "
                   "idx INTEGER NOT NULL, file_path TEXT NOT NULL, size_bytes INTEGER NOT NULL, "
                   "received_at TEXT NOT NULL, status TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, "
                   "asr_ms INTEGER, UNIQUE (meeting_id, idx))"),
    QStringLiteral("CREATE TABLE segment (id INTEGER PRIMARY KEY, chunk_id INTEGER NOT NULL REFERENCES chunk(id), "
                   "start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, text TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE text_window (id INTEGER PRIMARY KEY, meeting_id INTEGER NOT NULL REFERENCES meeting(id), "
                   "window_no INTEGER NOT NULL, first_idx INTEGER NOT NULL, last_idx INTEGER NOT NULL, "
                   "status TEXT NOT NULL, cleaned_text TEXT, attempts INTEGER NOT NULL DEFAULT 0, "
                   "llm_ms INTEGER, tokens_out INTEGER, UNIQUE (meeting_id, window_no))"),
    QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, window_id INTEGER NOT NULL REFERENCES text_window(id), "
                   "kind TEXT NOT NULL, who TEXT, what TEXT NOT NULL, due TEXT)"),
    QStringLiteral("CREATE TABLE report (id INTEGER PRIMARY KEY, meeting_id INTEGER NOT NULL UNIQUE REFERENCES meeting(id), "
                   "summary_json TEXT NOT NULL, pdf_path TEXT, generated_at TEXT, mailed_at TEXT, "
                   "mail_attempts INTEGER NOT NULL DEFAULT 0, mail_error TEXT)"),
    QStringLiteral("CREATE TABLE setting (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE event (id INTEGER PRIMARY KEY, meeting_id INTEGER, ts TEXT NOT NULL, "
                   "level TEXT NOT NULL, message TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX idx_meeting_status ON meeting(status)"),
    QStringLiteral("CREATE INDEX idx_chunk_status ON chunk(status)"),
    QStringLiteral("CREATE INDEX idx_segment_chunk ON segment(chunk_id)"),
    QStringLiteral("INSERT INTO meeting_type (code, label, default_instruction) VALUES "
                   "('entreprise', 'Réunion d''entreprise', 'Relevé des décisions et des actions (qui, quoi, quand), puis des points en suspens.'), "
                   "('sportive', 'Réunion sportive', 'Relevé des décisions (calendrier, sélections, organisation) et des actions (qui, quoi, quand).'), "
                   "('juridique', 'Réunion juridique', 'Relevé des positions exprimées, des décisions et des échéances, sans interprétation.'), "
                   "('domestique', 'Réunion familiale', 'Relevé des décisions prises et des tâches réparties (qui, quoi, quand).'), "
                   "('autre', 'Autre réunion', 'Relevé des décisions et des actions (qui, quoi, quand).')"),
    QStringLiteral("PRAGMA user_version = 1"),
};

// Each step ends by writing its own number to user_version. SQLite keeps that value in the
// database itself, so it is committed together with the tables of the step. UNIQUE (meeting_id,
// kind) allows one delivery row of each kind per meeting.
const QStringList kStep2 = {
    QStringLiteral("CREATE TABLE delivery (id INTEGER PRIMARY KEY, meeting_id INTEGER NOT NULL REFERENCES meeting(id), "
                   "kind TEXT NOT NULL, status TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, files TEXT, "
                   "sent_at TEXT, error TEXT, UNIQUE (meeting_id, kind))"),
    QStringLiteral("PRAGMA user_version = 2"),
};

// SQLite accepts a new NOT NULL column only with a non-null default. Existing types therefore
// start at 0, and the UPDATE then turns on the single one that needs 1.
const QStringList kStep3 = {
    QStringLiteral("ALTER TABLE meeting_type ADD COLUMN synthesis INTEGER NOT NULL DEFAULT 0"),
    QStringLiteral("UPDATE meeting_type SET synthesis = 1 WHERE code = 'entreprise'"),
    QStringLiteral("PRAGMA user_version = 3"),
};

// Meetings stored before this step get an empty participants text, never NULL.
const QStringList kStep4 = {
    QStringLiteral("ALTER TABLE meeting ADD COLUMN participants TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("PRAGMA user_version = 4"),
};

// The default of 1 makes older meetings read as useAi true.
const QStringList kStep5 = {
    QStringLiteral("ALTER TABLE meeting ADD COLUMN use_ai INTEGER NOT NULL DEFAULT 1"),
    QStringLiteral("PRAGMA user_version = 5"),
};

} // namespace

// Writes lastError only on failure; after a success it still holds whatever an earlier call left
// there, so the return value has to be checked first.
bool execQuery(QSqlQuery& query, QString& lastError)
{
    if (query.exec())
        return true;
    lastError = query.lastError().text();
    return false;
}

// QSqlDatabase is a handle: the copy shares the caller's connection, and so its transactions.
MeetingStore::MeetingStore(const QSqlDatabase& db) : db(db) {}

// Values are bound by position, so their order must follow the question marks: transitionMeeting
// passes new status, time, id, then old status. A statement that cannot be prepared is reported
// here and never executed.
bool MeetingStore::exec(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!query.prepare(sql)) {
        lastErrorText = query.lastError().text();
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    return execQuery(query, lastErrorText);
}

bool MeetingStore::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    return exec(query, sql, values);
}

// For statements aimed at one row by its id. No match gives false without touching lastErrorText,
// so that text may be stale. SQLite counts matched rows, so writing a value that is already there
// still succeeds.
bool MeetingStore::runOneRow(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    return exec(query, sql, values) && query.numRowsAffected() == 1;
}

bool MeetingStore::checkWritable()
{
    // WHERE 0 matches no row, yet SQLite must still open the database for writing, so a read-only
    // one fails here with no data changed. The meeting table has to exist already.
    return run(QStringLiteral("DELETE FROM meeting WHERE 0"), {});
}

// A new database reports 0, so failure needs a different value: -1 keeps migrateSchema from taking
// an unreadable database for an empty one.
int MeetingStore::schemaVersion()
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version"))) {
        lastErrorText = query.lastError().text();
        return -1;
    }
    if (!query.next()) {
        lastErrorText = query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

// Stops at the first failing statement and keeps its message. It opens no transaction itself;
// runStep puts one around it so that a step is not committed halfway.
bool MeetingStore::execStatements(const QStringList& statements)
{
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            lastErrorText = query.lastError().text();
            return false;
        }
    }
    return true;
}

bool MeetingStore::runStep(const QStringList& statements)
{
    StoreTransaction transaction(db);
    if (!transaction.begun()) {
        lastErrorText = transaction.lastError();
        return false;
    }
    // Leaves before commit, with the message of the failing statement already in lastErrorText.
    if (!execStatements(statements))
        return false;
    if (!transaction.commit()) {
        lastErrorText = transaction.lastError();
        return false;
    }
    return true;
}

// The version is read once and each step is judged against it: 0 runs all five, 2 runs kStep3 to
// kStep5, and 5 or more runs none and returns true.
bool MeetingStore::migrateSchema()
{
    const int v = schemaVersion();
    if (v < 0)
        return false;
    const struct {
        bool needed;
        const QStringList& statements;
    } steps[] = {
        {v == 0, kStep1}, {v < 2, kStep2}, {v < 3, kStep3}, {v < 4, kStep4}, {v < 5, kStep5},
    };
    // Array order is execution order and must stay ascending: kStep3 alters a table that kStep1
    // creates. Each step commits on its own, so after a failure the earlier ones remain and the
    // next call resumes from the version they recorded.
    for (const auto& step : steps) {
        if (step.needed && !runStep(step.statements))
            return false;
    }
    return true;
}
