// Opening and closing per-thread connections to meetings.db.
#include "common/store_connection.h"

#include "platform/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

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
