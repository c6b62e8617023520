// One named connection to meetings.db, owned and used by a single thread.
#pragma once

#include <QSqlDatabase>
#include <QString>

class StoreConnection final {
public:
    StoreConnection(const QString& dbPath, const QString& connectionName);
    ~StoreConnection();   // closes and unregisters the name, whether or not open succeeded
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Registers and opens the file (created owner-only when missing), then sets WAL,
    // foreign keys and a 5000 ms busy time-out.
    bool open();
    QSqlDatabase database() const;
    QString lastError() const { return lastErrorText; }

private:
    QString dbPath;
    QString connectionName;
    QString lastErrorText;
};

// Current UTC time, ISO 8601 with milliseconds: the format of every time column.
QString utcNow();

// The database file of a data folder.
QString meetingsDbPath(const QString& dataDir);
