// meetings.db on real files: schema migration, row operations, state words and threads.
#include "common/meeting_store.h"
#include "common/store_connection.h"

#include "support/qt_printers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every test starts with a new database file that has been migrated to the current schema. The
// helpers go either through MeetingStore or through plain SQL, the latter to set up or inspect
// states that the store's own methods would not produce or show.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = std::make_unique<StoreConnection>(dbPath(), "test");
        ASSERT_TRUE(connection->open()) << connection->lastError().toStdString();
        ASSERT_TRUE(MeetingStore(connection->database()).migrateSchema());
    }

    QString dbPath() const { return dir.filePath("meetings.db"); }
    // Gives a new store object over the shared connection at each call. Tests that read
    // lastError() after a failure keep one object for both calls.
    MeetingStore store() const { return MeetingStore(connection->database()); }

    // Runs plain SQL on the test connection and returns the first column of the first row.
    QVariant sql(const QString& statement)
    {
        QSqlQuery query(connection->database());
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
        // No row gives an invalid QVariant, which reads as 0 or an empty string, so a check
        // against such a value also passes when nothing was found.
        return query.next() ? query.value(0) : QVariant();
    }

    // Returns the id whether the row is new or was there before; a test that needs several
    // meetings must pass different references.
    int64_t newMeeting(const QString& reference = "20260305_140709")
    {
        int64_t id = 0;
        bool inserted = false;
        EXPECT_TRUE(store().insertMeeting(reference, "entreprise", "consigne", id, inserted));
        return id;
    }

    int64_t newChunk(int64_t meetingId, int idx)
    {
        int64_t id = 0;
        bool inserted = false;
        // The index is padded to at least four digits: 4 gives bloc_0004.ogg, while 100000 keeps
        // its six digits.
        EXPECT_TRUE(store().insertChunk(meetingId, idx, QString("bloc_%1.ogg").arg(idx, 4, 10, QChar('0')), 1000, id, inserted));
        return id;
    }

    // Declared before the connection, so it is destroyed after it: the database is closed before
    // its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<StoreConnection> connection;
};

// ---- schema

TEST_F(StoreTest, NewFileHasTheWholeSchema)
{
    EXPECT_EQ(store().schemaVersion(), 5);
    // The inner query sorts the names because group_concat joins rows in the order it receives
    // them.
    EXPECT_EQ(sql("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name)").toString(),
              "chunk,delivery,event,item,meeting,meeting_type,report,segment,setting,text_window");
    EXPECT_EQ(sql("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                  "AND name LIKE 'idx_%' ORDER BY name)").toString(),
              "idx_chunk_status,idx_meeting_status,idx_segment_chunk");
    EXPECT_EQ(sql("SELECT group_concat(code || ':' || synthesis) FROM meeting_type").toString(),
              "entreprise:1,sportive:0,juridique:0,domestique:0,autre:0");
    EXPECT_EQ(sql("SELECT label FROM meeting_type WHERE code = 'entreprise'").toString(), "Réunion d'entreprise");
    // participants and use_ai come last because ALTER TABLE appends columns; the order is the same
    // for a new file and a migrated one.
    EXPECT_EQ(sql("SELECT group_concat(name) FROM pragma_table_info('meeting')").toString(),
              "id,reference,type_code,instruction,status,last_index,created_at,updated_at,error_message,participants,use_ai");
    EXPECT_EQ(sql("PRAGMA journal_mode").toString(), "wal");
    // SQLite keeps foreign key enforcement per connection, off by default in usual builds, so this
    // shows that opening the connection switches it on.
    EXPECT_EQ(sql("PRAGMA foreign_keys").toInt(), 1);
}

// Takes a current file back to an older schema version, as an older program left it.
void downgrade(QSqlDatabase db, int version)
{
    QSqlQuery query(db);
    // Listed from the newest step to the oldest, so that the changes are undone in the reverse of
    // the order in which they were made.
    const std::pair<int, const char*> undo[] = {
        {5, "ALTER TABLE meeting DROP COLUMN use_ai"},
        {4, "ALTER TABLE meeting DROP COLUMN participants"},
        {3, "ALTER TABLE meeting_type DROP COLUMN synthesis"},
        {2, "DROP TABLE delivery"},
    };
    for (const auto& [step, statement] : undo) {
        // For version 2 this undoes steps 5, 4 and 3 and leaves the delivery table of step 2 in
        // place.
        if (version < step) {
            ASSERT_TRUE(query.exec(statement)) << statement;
        }
    }
    // migrateSchema() starts from this number, so it has to agree with the tables left by the
    // loop.
    ASSERT_TRUE(query.exec(QString("PRAGMA user_version = %1").arg(version)));
}

class MigrationTest : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(MigrationTest, OlderFileReachesVersionFiveKeepingRows)
{
    downgrade(connection->database(), GetParam());
    // Plain SQL names only columns that exist in every version tested; the store's own insert may
    // expect the current ones.
    sql("INSERT INTO meeting (reference, type_code, instruction, status, created_at, updated_at) "
        "VALUES ('20250101_090000', 'autre', '', 'MAILED', 't', 't')");
    MeetingStore s = store();
    ASSERT_TRUE(s.migrateSchema()) << s.lastError().toStdString();
    EXPECT_EQ(s.schemaVersion(), 5);
    MeetingRow row;
    ASSERT_TRUE(s.meetingByReference("20250101_090000", row));
    // The old row had neither value, so both come from the migration: no participants, and the use
    // of AI switched on.
    EXPECT_EQ(row.participants, "");
    EXPECT_TRUE(row.useAi);
    EXPECT_EQ(row.status, MeetingStatus::Mailed);
    // The type row existed before the column came back, so the step has to mark it and not just
    // add a column, as the other types are 0 in a new file.
    EXPECT_EQ(sql("SELECT synthesis FROM meeting_type WHERE code = 'entreprise'").toInt(), 1);
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'delivery'").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, MigrationTest, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return "from_version_" + std::to_string(info.param); });

TEST_F(StoreTest, FailingStepKeepsTheLastCommittedVersion)
{
    // Version 2 whose meeting table already has the column that step 4 adds.
    downgrade(connection->database(), 2);
    // Step 3 can still run from here, but step 4 then tries to add a column that is already there.
    sql("ALTER TABLE meeting ADD COLUMN participants TEXT NOT NULL DEFAULT ''");
    MeetingStore s = store();
    EXPECT_FALSE(s.migrateSchema());
    EXPECT_TRUE(s.lastError().contains("duplicate column")) << s.lastError().toStdString();
    // Each step commits on its own together with its version number, so step 3 stays although step
    // 4 failed. Running the migration again would resume at step 4.
    EXPECT_EQ(s.schemaVersion(), 3);
    EXPECT_EQ(sql("SELECT synthesis FROM meeting_type WHERE code = 'entreprise'").toInt(), 1);
}

TEST_F(StoreTest, NewerVersionIsLeftAlone)
{
    // 7 is above the current version 5, as if a later program had written the file. The migration
    // reports success and does not lower the number.
    sql("PRAGMA user_version = 7");
    MeetingStore s = store();
    EXPECT_TRUE(s.migrateSchema());
    EXPECT_EQ(s.schemaVersion(), 7);
}

TEST(StoreConnectionTest, NewDatabaseFilesAreOwnerOnly)
{
    // A fixed umask makes the result independent of the environment; it is put back at the end
    // because it belongs to the whole process.
    const mode_t previous = ::umask(022);
    QTemporaryDir dir;
    const QString path = dir.filePath("meetings.db");
    {
        StoreConnection connection(path, "private");
        ASSERT_TRUE(connection.open());
        MeetingStore store(connection.database());
        ASSERT_TRUE(store.migrateSchema());
        // The -wal file is checked while the connection is open, since SQLite normally deletes it
        // when the last connection closes.
        for (const QString& file : {path, path + "-wal"}) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
            EXPECT_EQ(st.st_mode & 0777, 0600) << file.toStdString();
        }
    }
    ::umask(previous);
}

TEST(StoreConnectionTest, FileThatIsNotADatabaseFailsAndStaysIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("meetings.db");
    // A full block of the same letter cannot pass for a database, because SQLite expects its own
    // header at the start of the file.
    const QByteArray garbage(4096, 'G');
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(garbage);
    }
    {
        StoreConnection connection(path, "garbage");
        EXPECT_FALSE(connection.open());
        EXPECT_TRUE(connection.lastError().contains("not a database")) << connection.lastError().toStdString();
    }
    EXPECT_FALSE(QSqlDatabase::contains("garbage")) << "a failed connection still unregisters";
    // Read back after the connection is gone, so that a write made while closing would show as
    // well.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), garbage);

    StoreConnection again(dir.filePath("fresh.db"), "garbage");
    EXPECT_TRUE(again.open()) << "the name can be used again";
}

// Another connection holds the write lock for holdMs, or until released when negative.
class WriteLockHolder {
public:
    // Returns only once the lock is held, so the caller's next statement is certain to meet it.
    WriteLockHolder(const QString& path, int holdMs)
    {
        thread = std::thread([this, path, holdMs] {
            // Opened inside the thread because a Qt SQL connection may be used only by the thread
            // that created it.
            StoreConnection other(path, "holder");
            if (!other.open())
                return;
            QSqlQuery query(other.database());
            // In WAL mode this blocks other writers but not readers. Nothing is changed under it,
            // so the rollback merely gives the lock back.
            if (!query.exec("BEGIN EXCLUSIVE"))
                return;
            locked = true;
            QElapsedTimer held;
            held.start();
            while (!release && (holdMs < 0 || held.elapsed() < holdMs))
                QThread::msleep(1);
            query.exec("ROLLBACK");
        });
        while (!locked)
            QThread::msleep(1);
    }
    ~WriteLockHolder()
    {
        // Must come before the join: with a negative holdMs the thread has no other way out of its
        // loop.
        release = true;
        thread.join();
    }

private:
    // Atomic because the holder thread and the test thread both use the flags without a mutex.
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread thread;
};

TEST_F(StoreTest, DatabaseLockedByAnotherWriterFailsAfterTheBusyWait)
{
    const int64_t id = newMeeting();
    MeetingStore s = store();
    {
        // Held without limit, so the writer has to run out of patience. The block's end releases
        // the lock, and the same store object then writes successfully.
        WriteLockHolder holder(dbPath(), -1);
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(s.setParticipants(id, "Jean"));
        // The bound sits 100 ms below five seconds to allow for the granularity of the timers.
        EXPECT_GE(waited.elapsed(), 4900) << "a writer waits five seconds for the lock";
        EXPECT_TRUE(s.lastError().contains("locked")) << s.lastError().toStdString();
    }
    MeetingRow row;
    ASSERT_TRUE(s.meetingById(id, row));
    EXPECT_EQ(row.instruction, "consigne") << "nothing stored is lost";
    EXPECT_TRUE(s.setParticipants(id, "Jean"));
}

TEST_F(StoreTest, WriteWaitsForAnotherWritersCommit)
{
    const int64_t id = newMeeting();
    MeetingStore s = store();
    // 300 ms is well within the five-second wait, so the write must succeed late and not fail.
    WriteLockHolder holder(dbPath(), 300);
    EXPECT_TRUE(s.setParticipants(id, "Jean")) << s.lastError().toStdString();
    MeetingRow row;
    ASSERT_TRUE(s.meetingById(id, row));
    EXPECT_EQ(row.participants, "Jean");
}

TEST_F(StoreTest, ForeignKeysAreEnforced)
{
    int64_t id = 0;
    bool inserted = false;
    MeetingStore s = store();
    // The type code refers to meeting_type, which has no such row. The two later calls use a
    // meeting id that does not exist.
    EXPECT_FALSE(s.insertMeeting("20260305_140709", "inconnu", "", id, inserted));
    EXPECT_TRUE(s.lastError().contains("FOREIGN KEY")) << s.lastError().toStdString();
    EXPECT_FALSE(s.saveSummary(999, "{}"));
    EXPECT_FALSE(s.ensureDeliveryRow(999, DeliveryKind::Final));
}

// ---- meetings

TEST_F(StoreTest, InsertMeetingKeepsTheFirstRow)
{
    MeetingStore s = store();
    int64_t first = 0, second = 0;
    bool inserted = false;
    ASSERT_TRUE(s.insertMeeting("20260305_140709", "sportive", QString(), first, inserted));
    EXPECT_TRUE(inserted);
    // A reference already present is not an error: the call succeeds, inserted turns false and the
    // id of the existing row comes back. The new type and instruction are ignored, as the checks
    // below show.
    ASSERT_TRUE(s.insertMeeting("20260305_140709", "juridique", "autre consigne", second, inserted));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(first, second);

    MeetingRow row;
    ASSERT_TRUE(s.meetingById(first, row));
    EXPECT_EQ(row.typeCode, "sportive");
    EXPECT_EQ(row.instruction, "") << "a null instruction is stored empty";
    EXPECT_FALSE(row.instruction.isNull());
    EXPECT_EQ(row.status, MeetingStatus::Receiving);
    // -1 marks that no last index is known yet; 0 could not serve, as it is a valid chunk index.
    EXPECT_EQ(row.lastIndex, -1);
    EXPECT_TRUE(row.useAi);
    EXPECT_EQ(row.createdAt, row.updatedAt);
    EXPECT_TRUE(QDateTime::fromString(row.createdAt, Qt::ISODateWithMs).isValid());
    // Times are stored in UTC, with milliseconds, in ISO form.
    EXPECT_TRUE(row.createdAt.endsWith('Z'));
}

TEST_F(StoreTest, MeetingUpdatesNeedAnExistingRow)
{
    MeetingStore s = store();
    const int64_t id = newMeeting();
    EXPECT_TRUE(s.setMeetingType(id, "domestique", QString()));
    EXPECT_TRUE(s.setParticipants(id, "Jean, Marie"));
    EXPECT_TRUE(s.setUseAi(id, false));
    EXPECT_TRUE(s.setLastIndex(id, 12));
    MeetingRow row;
    ASSERT_TRUE(s.meetingById(id, row));
    EXPECT_EQ(row.typeCode, "domestique");
    EXPECT_EQ(row.participants, "Jean, Marie");
    EXPECT_FALSE(row.useAi);
    EXPECT_EQ(row.lastIndex, 12);

    // No row has this id, so the update runs but matches nothing. The result is false with an
    // empty lastError(), which is how a caller tells a missing row from a database failure.
    EXPECT_FALSE(s.setLastIndex(id + 1, 3));
    EXPECT_FALSE(s.setUseAi(id + 1, true));
    EXPECT_TRUE(s.lastError().isEmpty());
    EXPECT_FALSE(s.meetingById(id + 1, row));
    EXPECT_TRUE(s.lastError().isEmpty());
}

TEST_F(StoreTest, TransitionIsACompareAndSet)
{
    MeetingStore s = store();
    const int64_t id = newMeeting();
    // An old error text is planted so that the test can see the transition remove it.
    sql(QString("UPDATE meeting SET error_message = 'ancien', updated_at = 'avant' WHERE id = %1").arg(id));
    bool changed = false;
    ASSERT_TRUE(s.transitionMeeting(id, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));
    EXPECT_TRUE(changed);
    MeetingRow row;
    ASSERT_TRUE(s.meetingById(id, row));
    EXPECT_EQ(row.status, MeetingStatus::Finalizing);
    EXPECT_TRUE(row.errorMessage.isEmpty());
    // Asked through SQL because the row structure shows NULL and an empty string alike as empty.
    EXPECT_TRUE(sql(QString("SELECT error_message FROM meeting WHERE id = %1").arg(id)).isNull());
    const QString stamped = row.updatedAt;

    // The meeting is already FINALIZING, so the expected state no longer matches. The call still
    // returns true, because the statement ran; only changed tells who made the step.
    ASSERT_TRUE(s.transitionMeeting(id, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));
    EXPECT_FALSE(changed);
    ASSERT_TRUE(s.meetingById(id, row));
    EXPECT_EQ(row.updatedAt, stamped) << "a lost compare-and-set changes nothing";
}

TEST_F(StoreTest, ExactlyOneThreadWinsTheStepToFinalizing)
{
    constexpr int kThreads = 8;
    constexpr int kMeetings = 20;
    std::vector<int64_t> ids;
    for (int m = 0; m < kMeetings; ++m)
        ids.push_back(newMeeting(QString("20260305_1400%1").arg(m, 2, 10, QChar('0'))));

    std::atomic<int> ready{0};
    // Each thread writes to its own inner vector, so the results need no lock and are summed only
    // after all threads have been joined.
    std::vector<std::vector<int>> wins(kThreads, std::vector<int>(kMeetings, 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Every thread opens its own connection under its own name; the fixture's connection
            // belongs to the main thread.
            StoreConnection own(dbPath(), QString("pipeline_%1").arg(t));
            ASSERT_TRUE(own.open());
            MeetingStore s(own.database());
            ++ready;
            // Holds the threads until all eight are connected, so that they compete for the same
            // meetings at about the same time.
            while (ready < kThreads)
                std::this_thread::yield();
            for (int m = 0; m < kMeetings; ++m) {
                bool changed = false;
                ASSERT_TRUE(s.transitionMeeting(ids[m], MeetingStatus::Receiving, MeetingStatus::Finalizing, changed))
                    << s.lastError().toStdString();
                wins[t][m] = changed ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int m = 0; m < kMeetings; ++m) {
        int total = 0;
        for (int t = 0; t < kThreads; ++t)
            total += wins[t][m];
        // A total of 0 would mean a lost step and 2 a step made twice; in both cases the threads
        // would disagree about who finalizes the meeting.
        EXPECT_EQ(total, 1) << "meeting " << m;
    }
}

TEST_F(StoreTest, RowsAreReadWithTheirConventions)
{
    MeetingStore s = store();
    const int64_t a = newMeeting("20260305_140709");
    const int64_t b = newMeeting("20260305_150000");
    const int64_t c = newMeeting("20260305_160000");
    // Any value but 0 is read as true, so 2 must count as well.
    sql(QString("UPDATE meeting SET use_ai = 2 WHERE id = %1").arg(a));
    sql(QString("UPDATE meeting SET status = 'mailed', participants = 'Marie' WHERE id = %1").arg(b));

    MeetingRow row;
    ASSERT_TRUE(s.meetingById(a, row));
    EXPECT_TRUE(row.useAi);

    MeetingRow odd;
    // Set to a value other than the default so that the test can see whether a failed read touches
    // the field: the other columns are filled in, the state is left alone.
    odd.status = MeetingStatus::Error;
    EXPECT_FALSE(s.meetingById(b, odd)) << "a lower-case word is not a state";
    EXPECT_EQ(odd.reference, "20260305_150000");
    EXPECT_EQ(odd.participants, "Marie");
    EXPECT_EQ(odd.status, MeetingStatus::Error);

    // Meeting a now has the unreadable word and must be skipped without failing the query; b is
    // repaired, so b and c are expected after the blank row, making three.
    sql(QString("UPDATE meeting SET status = 'mailed' WHERE id = %1").arg(a));
    sql(QString("UPDATE meeting SET status = 'RECEIVING' WHERE id = %1").arg(b));
    QList<MeetingRow> rows;
    rows.append(MeetingRow());
    EXPECT_TRUE(s.meetingsByStatus(MeetingStatus::Receiving, rows));
    ASSERT_EQ(rows.size(), 3) << "the list is appended to";
    EXPECT_EQ(rows[1].id, b);
    EXPECT_EQ(rows[2].id, c);

}

// ---- chunks and segments

TEST_F(StoreTest, ChunksKeepTheirFirstRowAndCountByRange)
{
    MeetingStore s = store();
    const int64_t m = newMeeting();
    int64_t id0 = 0, again = 0;
    bool inserted = false;
    ASSERT_TRUE(s.insertChunk(m, 0, "", 10, id0, inserted));
    EXPECT_TRUE(inserted);
    ASSERT_TRUE(s.insertChunk(m, 0, "autre", 99, again, inserted));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(again, id0);
    // A null QString is bound as NULL, whereas the empty path of chunk 0 is an ordinary value and
    // was accepted.
    EXPECT_FALSE(s.insertChunk(m, 1, QString(), 10, again, inserted)) << "a null path breaks NOT NULL";

    std::vector<int64_t> ids;
    for (int idx = 1; idx <= 5; ++idx)
        ids.push_back(newChunk(m, idx));
    ASSERT_TRUE(s.setChunkStatus(id0, ChunkStatus::Transcribed));
    // ids[i] holds the chunk with index i + 1, so chunks 1, 2 and 5 become transcribed, chunk 3
    // fails below and chunk 4 stays received.
    for (int i : {0, 1, 4})
        ASSERT_TRUE(s.markChunkTranscribed(ids[i], 1234));
    ASSERT_TRUE(s.setChunkStatus(ids[2], ChunkStatus::Failed));

    int count = -1;
    ASSERT_TRUE(s.countChunks(m, 1, 5, ChunkStatus::Transcribed, count));
    EXPECT_EQ(count, 3) << "chunk 0 is outside the range";
    ASSERT_TRUE(s.countChunks(m, 1, 2, ChunkStatus::Transcribed, count));
    EXPECT_EQ(count, 2) << "bounds are inclusive";

    ASSERT_TRUE(s.incrementChunkAttempts(ids[3]));
    ASSERT_TRUE(s.incrementChunkAttempts(ids[3]));
    ChunkRow row;
    ASSERT_TRUE(s.chunkById(ids[3], row));
    EXPECT_EQ(row.attempts, 2);
    EXPECT_EQ(row.idx, 4);
    EXPECT_EQ(row.filePath, "bloc_0004.ogg");
    EXPECT_EQ(row.sizeBytes, 1000);
    EXPECT_EQ(row.status, ChunkStatus::Received);

    QList<ChunkRow> received;
    ASSERT_TRUE(s.chunksByStatus(ChunkStatus::Received, received));
    // Chunk 4 is the one left in this state, and counting its attempts did not alter it.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].id, ids[3]);

    EXPECT_FALSE(s.setChunkStatus(999999, ChunkStatus::Failed));
    EXPECT_TRUE(s.lastError().isEmpty());
    EXPECT_FALSE(s.chunkById(999999, row));
    int64_t none = 0;
    EXPECT_FALSE(s.findChunkId(m, 77, none));
}

TEST_F(StoreTest, SegmentsComeInMeetingOrderWithLongTimes)
{
    MeetingStore s = store();
    const int64_t m = newMeeting();
    // Chunk 2 is inserted before chunk 1, so ordering by row id would give the wrong sequence.
    const int64_t c2 = newChunk(m, 2);
    const int64_t c1 = newChunk(m, 1);
    const int64_t late = newChunk(m, 100000);
    // 99999 * 30000 + 1500 is 2 999 971 500, above the signed 32-bit maximum of 2 147 483 647. The
    // cast comes first so that the multiplication itself is done in 64 bits.
    const int64_t lateStart = int64_t(99999) * 30000 + 1500;   // beyond 32 bits of ms
    ASSERT_TRUE(s.insertSegment(c2, 31000, 33000, "deuxième"));
    ASSERT_TRUE(s.insertSegment(c1, 5000, 9000, "b"));
    // Added after the segment that starts at 5000 but expected before it, so the start time
    // decides within a chunk.
    ASSERT_TRUE(s.insertSegment(c1, 0, 4000, QString()));
    ASSERT_TRUE(s.insertSegment(late, lateStart, lateStart + 2000, "fin"));

    QList<SegmentRow> rows;
    ASSERT_TRUE(s.meetingSegments(m, rows));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].text, "");
    EXPECT_EQ(rows[0].chunkIdx, 1);
    EXPECT_EQ(rows[1].text, "b");
    EXPECT_EQ(rows[2].chunkId, c2);
    EXPECT_EQ(rows[3].startMs, lateStart);
    EXPECT_EQ(rows[3].chunkIdx, 100000);

    // Filled beforehand to show that the call overwrites the text even when it finds no segment.
    QString text = "reste";
    ASSERT_TRUE(s.lastSegmentText(m, 1, text));
    EXPECT_EQ(text, "b");
    ASSERT_TRUE(s.lastSegmentText(m, 3, text));
    EXPECT_EQ(text, "") << "a chunk without segments gives an empty text";

    ASSERT_TRUE(s.deleteSegments(c1));
    ASSERT_TRUE(s.deleteSegments(c1)) << "deleting nothing still ran";
    // The query appends to the list, so the earlier four rows have to go before the remaining two
    // are counted.
    rows.clear();
    ASSERT_TRUE(s.meetingSegments(m, rows));
    EXPECT_EQ(rows.size(), 2);
}

// ---- text windows, summaries, deliveries

TEST_F(StoreTest, TextWindowsAndSummariesAreReplacedInPlace)
{
    MeetingStore s = store();
    const int64_t m = newMeeting();
    ASSERT_TRUE(s.saveTextWindow(m, 0, 1, 4, "premier", 10, 5));
    // Same meeting and window number as the line before, so the row is updated in place and the
    // count stays at one.
    ASSERT_TRUE(s.saveTextWindow(m, 0, 1, 9, "second", 20, 6));
    EXPECT_EQ(sql("SELECT count(*) FROM text_window").toInt(), 1);
    QString text;
    bool found = false;
    ASSERT_TRUE(s.cleanedTextWindow(m, 0, text, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(text, "second");
    // Only a finished window may hand out its text. In another state the call succeeds, reports
    // nothing found and clears the text left from the previous read.
    sql("UPDATE text_window SET status = 'RUNNING'");
    ASSERT_TRUE(s.cleanedTextWindow(m, 0, text, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(text, "");

    QString json;
    ASSERT_TRUE(s.loadSummary(m, json, found));
    EXPECT_FALSE(found);
    ASSERT_TRUE(s.saveSummary(m, "{\"resume\":\"a\"}"));
    ASSERT_TRUE(s.saveSummary(m, "{\"resume\":\"b\"}"));
    ASSERT_TRUE(s.loadSummary(m, json, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(json, "{\"resume\":\"b\"}");
    ASSERT_TRUE(s.saveSummary(m, QString()));
    ASSERT_TRUE(s.loadSummary(m, json, found));
    EXPECT_FALSE(found) << "an empty summary counts as none";
}

TEST_F(StoreTest, DeliveriesCountEveryAttempt)
{
    MeetingStore s = store();
    const int64_t m = newMeeting();
    // Starts as true so that the false below must come from the call; a delivery without a row
    // counts as not sent.
    bool sent = true;
    ASSERT_TRUE(s.isDeliverySent(m, DeliveryKind::Final, sent));
    EXPECT_FALSE(sent);

    int attempts = -1;
    // No row exists yet, so the first failure has to create it and count itself as attempt 1.
    ASSERT_TRUE(s.markDeliveryFailed(m, DeliveryKind::Final, "serveur absent", attempts));
    EXPECT_EQ(attempts, 1);
    ASSERT_TRUE(s.markDeliveryFailed(m, DeliveryKind::Final, "serveur absent", attempts));
    EXPECT_EQ(attempts, 2);
    ASSERT_TRUE(s.markDeliverySent(m, DeliveryKind::Final, "a.pdf, a.docx"));
    // Two failures and one success make three attempts. The success also clears the error and
    // fills in the sending time, and joining the columns checks them all in a single query.
    EXPECT_EQ(sql("SELECT attempts || '/' || status || '/' || (error IS NULL) || '/' || (sent_at IS NOT NULL) || '/' || files "
                  "FROM delivery WHERE kind = 'FINAL'").toString(),
              "3/SENT/1/1/a.pdf, a.docx");
    ASSERT_TRUE(s.isDeliverySent(m, DeliveryKind::Final, sent));
    EXPECT_TRUE(sent);
    ASSERT_TRUE(s.isDeliverySent(m, DeliveryKind::Raw, sent));
    EXPECT_FALSE(sent) << "kinds are separate rows";

    // The row is created as pending, without counting as an attempt to send.
    ASSERT_TRUE(s.ensureDeliveryRow(m, DeliveryKind::Raw));
    EXPECT_EQ(sql("SELECT status FROM delivery WHERE kind = 'RAW'").toString(), "PENDING");
    sql("UPDATE delivery SET status = 'sent' WHERE kind = 'RAW'");
    ASSERT_TRUE(s.isDeliverySent(m, DeliveryKind::Raw, sent));
    EXPECT_FALSE(sent) << "the word is case-sensitive";
}

// ---- state words

TEST(StateWords, RoundTripEveryWord)
{
    // These words are stored in the database, so changing one would make existing rows unreadable.
    // Each is checked in both directions.
    const std::vector<std::pair<MeetingStatus, std::string>> meetings = {
        {MeetingStatus::Receiving, "RECEIVING"},     {MeetingStatus::Finalizing, "FINALIZING"},
        {MeetingStatus::ReportReady, "REPORT_READY"}, {MeetingStatus::Mailed, "MAILED"},
        {MeetingStatus::Interrupted, "INTERRUPTED"}, {MeetingStatus::Error, "ERROR"}};
    for (const auto& [status, word] : meetings) {
        EXPECT_EQ(meetingStatusText(status), word);
        MeetingStatus parsed = MeetingStatus::Error;
        EXPECT_TRUE(parseMeetingStatus(word, parsed));
        EXPECT_EQ(parsed, status);
    }
    const std::vector<std::pair<ChunkStatus, std::string>> chunks = {
        {ChunkStatus::Received, "RECEIVED"}, {ChunkStatus::Transcribing, "TRANSCRIBING"},
        {ChunkStatus::Transcribed, "TRANSCRIBED"}, {ChunkStatus::Failed, "FAILED"}};
    for (const auto& [status, word] : chunks) {
        EXPECT_EQ(chunkStatusText(status), word);
        ChunkStatus parsed = ChunkStatus::Failed;
        EXPECT_TRUE(parseChunkStatus(word, parsed));
        EXPECT_EQ(parsed, status);
    }
    EXPECT_STREQ(jobStatusText(JobStatus::Done), "DONE");
    // A number outside the enumeration gives an empty string and not a null pointer, so the result
    // can always be used as text.
    EXPECT_STREQ(meetingStatusText(static_cast<MeetingStatus>(17)), "");
    EXPECT_STREQ(deliveryKindText(DeliveryKind::Final), "FINAL");
    EXPECT_STREQ(deliveryKindText(DeliveryKind::Raw), "RAW");
    EXPECT_STREQ(deliveryStatusText(DeliveryStatus::Pending), "PENDING");
    EXPECT_STREQ(deliveryStatusText(DeliveryStatus::Sent), "SENT");
    EXPECT_STREQ(deliveryStatusText(DeliveryStatus::Failed), "FAILED");

    // Parsing wants the exact word: empty, lower-case and space-padded forms are refused, and the
    // output keeps the value it had.
    for (const char* bad : {"", "received", " RECEIVED", "RECEIVED "}) {
        ChunkStatus kept = ChunkStatus::Transcribing;
        EXPECT_FALSE(parseChunkStatus(bad, kept)) << bad;
        EXPECT_EQ(kept, ChunkStatus::Transcribing);
    }
}

} // namespace
