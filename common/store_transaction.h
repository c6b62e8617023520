// A transaction on one store connection that rolls back unless it was committed.
#pragma once

#include <QSqlDatabase>
#include <QString>

class StoreTransaction final {
public:
    // Begins the transaction; begun() says whether it did.
    explicit StoreTransaction(const QSqlDatabase& db);
    // Rolls back a begun transaction that was not committed, including one whose commit failed.
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    bool begun() const { return active; }
    // Commits a begun transaction; on failure it is rolled back at once, so the connection
    // holds no lock and may start the next one.
    bool commit();
    // The driver's text of the failed begin or commit.
    QString lastError() const { return lastErrorText; }
    // Why the work in the transaction failed: the store's error when a query gave one, else the
    // begin's or the commit's.
    QString failureText(const QString& storeError) const
    {
        return storeError.isEmpty() ? lastErrorText : storeError;
    }

private:
    void rollback();

    QSqlDatabase db;
    bool active = false;
    QString lastErrorText;
};
