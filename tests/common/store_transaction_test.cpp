// Scoped store transactions on a real database file: commit, rollback on scope exit, failed commit.
#include "common/store_connection.h"
#include "common/store_transaction.h"

#include "support/qt_printers.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives the tests a fresh database file in a temporary folder, one open connection and two tables
// linked by a foreign key. They open StoreTransaction objects on that connection, write through
// run(), then commit or leave the scope, and judge the outcome by the rows that count() still
// finds. The deferred key lets an INSERT succeed and the commit fail.
class StoreTransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = std::make_unique<StoreConnection>(dir.filePath("meetings.db"), "tx");
        ASSERT_TRUE(connection->open()) << connection->lastError().toStdString();
        // A child row without its parent is refused at commit only.
        ASSERT_TRUE(run("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
        ASSERT_TRUE(run("CREATE TABLE child (id INTEGER PRIMARY KEY, "
                        "parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    }

    bool run(const QString& statement, StoreConnection* on = nullptr)
    {
        QSqlQuery query((on ? on : connection.get())->database());
        return query.exec(statement);
    }

    int count(const QString& table)
    {
        QSqlQuery query(connection->database());
        EXPECT_TRUE(query.exec("SELECT count(*) FROM " + table));
        // -1 marks a query that gave no row, so a failure cannot pass for an empty table.
        return query.next() ? query.value(0).toInt() : -1;
    }

    // Declared before the connection, so destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<StoreConnection> connection;
};

TEST_F(StoreTransactionTest, CommittedRowsStayAndUncommittedOnesGoAtScopeExit)
{
    {
        StoreTransaction transaction(connection->database());
        ASSERT_TRUE(transaction.begun());
        ASSERT_TRUE(run("INSERT INTO parent (id) VALUES (1)"));
        EXPECT_TRUE(transaction.commit());
        EXPECT_FALSE(transaction.begun());
    }
    {
        StoreTransaction transaction(connection->database());
        // No commit here: the closing brace must undo row 2 and leave row 1.
        ASSERT_TRUE(run("INSERT INTO parent (id) VALUES (2)"));
    }
    EXPECT_EQ(count("parent"), 1);
}

TEST_F(StoreTransactionTest, FailedCommitRollsBackAndFreesTheConnection)
{
    {
        StoreTransaction transaction(connection->database());
        ASSERT_TRUE(run("INSERT INTO parent (id) VALUES (1)"));
        // Parent 99 does not exist, yet the deferred key lets this statement through.
        ASSERT_TRUE(run("INSERT INTO child (id, parent_id) VALUES (1, 99)"));
        EXPECT_FALSE(transaction.commit());
        EXPECT_TRUE(transaction.lastError().contains("FOREIGN KEY")) << transaction.lastError().toStdString();
        // SQLite keeps a transaction open when a deferred key makes COMMIT fail, so the rollback
        // has to be a separate act.
        EXPECT_FALSE(transaction.commit()) << "nothing left to commit";

        // Rolled back already: another connection writes at once, this one begins again.
        StoreConnection other(dir.filePath("meetings.db"), "tx_other");
        ASSERT_TRUE(other.open());
        EXPECT_TRUE(run("INSERT INTO parent (id) VALUES (7)", &other));
        StoreTransaction next(connection->database());
        ASSERT_TRUE(next.begun()) << next.lastError().toStdString();
        ASSERT_TRUE(run("INSERT INTO parent (id) VALUES (8)"));
        EXPECT_TRUE(next.commit()) << next.lastError().toStdString();
    }
    // Rows 7 and 8; row 1 went with the rollback.
    EXPECT_EQ(count("parent"), 2);
    EXPECT_EQ(count("child"), 0);
}

TEST_F(StoreTransactionTest, TransactionThatDidNotBeginLeavesTheOpenOneAlone)
{
    StoreTransaction outer(connection->database());
    ASSERT_TRUE(outer.begun());
    ASSERT_TRUE(run("INSERT INTO parent (id) VALUES (1)"));
    {
        // SQLite refuses a BEGIN inside a transaction. The end of this scope must not roll back
        // the row of outer.
        StoreTransaction inner(connection->database());
        EXPECT_FALSE(inner.begun());
        EXPECT_FALSE(inner.lastError().isEmpty());
        EXPECT_FALSE(inner.commit());
    }
    EXPECT_TRUE(outer.commit()) << outer.lastError().toStdString();
    EXPECT_EQ(count("parent"), 1);
}

} // namespace
