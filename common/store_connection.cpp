// Opening and closing per-thread connections to meetings.db.
#include "common/store_connection.h"

#include "platform/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

// A write that finds another connection writing waits for it in steps of 100 us, up to five
// seconds, instead of SQLite's own steps of 1, 2, 5 ... 100 ms: an upload that meets the
// transcription's commit goes on as soon as that commit ends.
int waitForWriter(void*, int attempts)
{
    constexpr int kStepMicroseconds = 100;
    constexpr int kAttempts = 5 * 1000 * 1000 / kStepMicroseconds;
    if (attempts >= kAttempts)
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(kStepMicroseconds));
    return 1;
}

// The busy handler above on the connection's own SQLite handle, in place of the one the busy
// time-out installed; nothing changes when the driver gives no handle.
void installBusyWait(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    if (sqlite3* connection = *static_cast<sqlite3* const*>(handle.data()))
        sqlite3_busy_handler(connection, waitForWriter, nullptr);
}

} // namespace

StoreConnection::StoreConnection(const QString& dbPath, const QString& connectionName)
    : dbPath(dbPath), connectionName(connectionName)
{
}

StoreConnection::~StoreConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool StoreConnection::open()
{
    // SQLite gives its WAL and shared-memory files the mode of the database file.
    if (!QFileInfo::exists(dbPath))
        createPrivateFile(dbPath);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(dbPath);
    if (!db.open()) {
        lastErrorText = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON", "PRAGMA busy_timeout = 5000"}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            lastErrorText = query.lastError().text();
            return false;
        }
    }
    // The same five seconds, waited in finer steps; without a handle the pragma's wait stays.
    installBusyWait(db);
    return true;
}

QSqlDatabase StoreConnection::database() const
{
    return QSqlDatabase::database(connectionName, false);
}

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString meetingsDbPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("meetings.db"));
}
