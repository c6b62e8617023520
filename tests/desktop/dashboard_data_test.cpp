// The dashboard's reading of a real meetings.db written through the store.
#include "desktop/dashboard_data.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"

#include "fixtures/meetings_store.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// Both markers sit at the very bottom of int, so a true difference such as the -50 of a negative
// case can't be taken for one of them.
constexpr int kKeepTimes = INT_MIN;     // timestamps as the store wrote them
constexpr int kNotIsoTime = INT_MIN + 1;

// One meeting to write: its age, stored words and, unless kKeepTimes, the seconds from its
// last chunk reception to its updated_at.
struct MeetingSpec {
    int daysAgo;
    const char* status;
    bool useAi;
    // A chunk stands for half a minute: 120 chunks are one hour, and 3 chunks are listed as 1
    // minute.
    int chunks;
    int generationSecs;
};

// A temporary folder with a migrated store in it. The tests write through this connection while
// loadDashboardData() gets nothing but the folder, so what it reads has gone through the file.
class MeetingsDb {
public:
    MeetingsDb()
        : connection(std::make_unique<StoreConnection>(meetingsDbPath(dir.path()), QStringLiteral("fixture")))
    {
        // EXPECT and not ASSERT, because googletest's fatal assertions can't be used in a
        // constructor. A store that doesn't open is reported and the test goes on.
        EXPECT_TRUE(connection->open()) << connection->lastError().toStdString();
        EXPECT_TRUE(MeetingStore(connection->database()).migrateSchema());
    }

    QString dataDir() const { return dir.path(); }

    // The reference is the local time daysAgo days back, seconds apart per meeting.
    QString add(const MeetingSpec& wanted)
    {
        MeetingStore store(connection->database());
        // Each meeting is one second older than the one added before it. With a start of 12:00:00
        // and daysAgo 1, the first three references end in 115959, 115958 and 115957. Among
        // meetings of one day the highest id thus has the oldest reference, which lets the cases
        // tell an order by id from an order by reference.
        const QString reference = start.addDays(-wanted.daysAgo)
                                      .addSecs(-(++count))
                                      .toString(QStringLiteral("yyyyMMdd_HHmmss"));
        int64_t id = 0;
        bool inserted = false;
        EXPECT_TRUE(store.insertMeeting(reference, QStringLiteral("autre"), QString(), id, inserted));
        EXPECT_TRUE(store.setUseAi(id, wanted.useAi));
        for (int idx = 1; idx <= wanted.chunks; ++idx) {
            int64_t chunkId = 0;
            EXPECT_TRUE(store.insertChunk(id, idx, QStringLiteral("bloc_%1.ogg").arg(idx), 100, chunkId, inserted));
        }
        // The word goes in by plain SQL, so a case can store one that no MeetingStatus was used
        // for, such as the lower-case "mailed".
        run(QStringLiteral("UPDATE meeting SET status = ? WHERE id = ?"), {QString::fromUtf8(wanted.status), qlonglong(id)});
        if (wanted.generationSecs != kKeepTimes) {
            // The reception carries 250 ms and the mailing 600 ms more than whole seconds. For
            // generationSecs 100 the times are 10:00:00.250 and 10:01:40.850, a gap of 100.6 s
            // that must count as 100. These fixed dates don't alter a meeting's age, which comes
            // from its reference.
            const QDateTime received(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::UTC);
            // All chunks of the meeting get the same time, so whichever is taken as the last one
            // gives the same gap. A meeting without chunks matches no row here and keeps no
            // reception time at all.
            run(QStringLiteral("UPDATE chunk SET received_at = ? WHERE meeting_id = ?"),
                {received.toString(Qt::ISODateWithMs), qlonglong(id)});
            const QString updated = wanted.generationSecs == kNotIsoTime
                                        ? QStringLiteral("hier soir")
                                        : received.addMSecs(wanted.generationSecs * 1000LL + 600).toString(Qt::ISODateWithMs);
            run(QStringLiteral("UPDATE meeting SET updated_at = ? WHERE id = ?"), {updated, qlonglong(id)});
        }
        return reference;
    }

    // The values fill the question marks in order. A failed ASSERT leaves this helper only: the
    // calling test is marked as failed but carries on.
    void run(const QString& sql, const QVariantList& values)
    {
        QSqlQuery query(connection->database());
        ASSERT_TRUE(query.prepare(sql));
        for (const QVariant& value : values)
            query.addBindValue(value);
        ASSERT_TRUE(query.exec()) << sql.toStdString();
    }

    MeetingStore store() const { return MeetingStore(connection->database()); }

private:
    // Declared before the connection, because the connection's path is built from it. Members are
    // destroyed in reverse, so the connection also goes before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<StoreConnection> connection;
    // Reading the clock again in each add() could cancel the one-second step: 12:00:00 less 1 s
    // and, a second later, 12:00:01 less 2 s are both 11:59:59, the same reference twice.
    const QDateTime start = QDateTime::currentDateTime();  // one clock for unique references
    int count = 0;
};

struct DataCase {
    const char* name;
    QList<MeetingSpec> meetings;    // written in this order: the last has the highest id
    int maxRows;
    // The highest id comes first, whatever the age: in old_meeting_listed_not_counted the
    // 31-day-old meeting was written last and heads the list. The list has no age limit, unlike
    // the figures below.
    QList<int> listed;              // indexes into meetings, as listed
    int statMeetings;
    double hours;
    // 0.08 for each hour of a meeting that uses the AI, nothing for raw text. In average_length,
    // 120 chunks with AI and 60 without make 1.5 hours but cost only 0.08.
    double costEuro;
    int mailed;
    // Fractions are dropped: three chunks last 1.5 minutes and give 1. With no meeting in the
    // window it is 0.
    int avgMinutes;
    // -1 when no mailed meeting of the window has a usable gap. A negative gap, a missing
    // reception or an unreadable updated_at removes the meeting from this average but not from
    // mailed: the pair with -50 and 20 gives 2 mailed and an average of 20.
    int avgGenerationSecs;
};

// Worked example, two_timed_mailings: gaps of 100.6 s and 101.6 s are cut to 100 and 101, whose
// mean 100.5 is cut to 100. Keeping the fractions would give 101.1 and so 101, and the case would
// fail.
const DataCase kCases[] = {
    {"empty_database", {}, 3, {}, 0, 0.0, 0.0, 0, 0, -1},
    {"ten_meetings_three_listed",
     {{1, "RECEIVING", true, 120, 0}, {1, "RECEIVING", true, 120, 0}, {1, "RECEIVING", true, 120, 0}, {1, "RECEIVING", true, 120, 0},
      {1, "RECEIVING", true, 120, 0}, {1, "RECEIVING", true, 120, 0}, {1, "RECEIVING", true, 120, 0}, {1, "RECEIVING", true, 120, 0},
      {1, "RECEIVING", true, 120, 0}, {1, "RECEIVING", true, 120, 0}},
     3, {9, 8, 7}, 10, 10.0, 0.8, 0, 60, -1},
    {"old_meeting_listed_not_counted", {{1, "REPORT_READY", true, 120, kKeepTimes}, {31, "MAILED", true, 60, 40}}, 3,
     {1, 0}, 1, 1.0, 0.08, 0, 60, -1},
    {"three_chunks_with_ai", {{2, "FINALIZING", true, 3, kKeepTimes}}, 3, {0}, 1, 0.025, 0.002, 0, 1, -1},
    {"three_chunks_raw_text", {{2, "FINALIZING", false, 3, kKeepTimes}}, 3, {0}, 1, 0.025, 0.0, 0, 1, -1},
    {"average_length", {{3, "RECEIVING", true, 120, kKeepTimes}, {4, "RECEIVING", false, 60, kKeepTimes}}, 3, {1, 0}, 2,
     1.5, 0.08, 0, 45, -1},
    {"two_timed_mailings", {{5, "MAILED", true, 2, 100}, {6, "MAILED", true, 2, 101}}, 3, {1, 0}, 2, 2.0 / 60,
     0.08 * 2.0 / 60, 2, 1, 100},
    {"lower_case_word_not_mailed", {{1, "mailed", true, 2, 30}}, 3, {0}, 1, 1.0 / 60, 0.08 / 60, 0, 1, -1},
    {"negative_generation_not_timed", {{1, "MAILED", true, 2, -50}, {1, "MAILED", true, 2, 20}}, 3, {1, 0}, 2, 2.0 / 60,
     0.08 * 2.0 / 60, 2, 1, 20},
    {"mailed_without_chunks", {{1, "MAILED", true, 0, kKeepTimes}}, 3, {0}, 1, 0.0, 0.0, 1, 0, -1},
    {"updated_at_not_a_time", {{1, "MAILED", true, 2, kNotIsoTime}}, 3, {0}, 1, 1.0 / 60, 0.08 / 60, 1, 1, -1},
};

class DashboardDataTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(DashboardDataTest, ReadsRowsAndThirtyDayFigures)
{
    const DataCase& c = GetParam();
    MeetingsDb db;
    QStringList references;
    // references keeps the order of c.meetings, so one index from c.listed finds both the spec and
    // the reference it was written under.
    for (const MeetingSpec& wanted : c.meetings)
        references.append(db.add(wanted));

    // The outputs start with a leftover row and a wrong count, so a loader that appends or leaves
    // a field alone is caught, above all on the empty database.
    QList<DashboardMeetingRow> rows = {DashboardMeetingRow{QStringLiteral("stale"), {}, true, 9}};
    DashboardStats stats;
    stats.meetings = 99;
    ASSERT_TRUE(loadDashboardData(db.dataDir(), c.maxRows, rows, stats));

    // Fatal, because the loop below indexes c.listed by the row number.
    ASSERT_EQ(rows.size(), c.listed.size());
    for (int i = 0; i < rows.size(); ++i) {
        const MeetingSpec& wanted = c.meetings.at(c.listed.at(i));
        EXPECT_EQ(rows.at(i).reference, references.at(c.listed.at(i)));
        // The expected status goes through readStatusWord() too, so an unknown word is compared
        // with whatever the reader makes of it. What that is gets checked in StatusLabelTest.
        EXPECT_EQ(rows.at(i).status, readStatusWord(QString::fromUtf8(wanted.status)));
        EXPECT_EQ(rows.at(i).useAi, wanted.useAi);
        EXPECT_EQ(rows.at(i).minutes, wanted.chunks / 2);
    }
    EXPECT_EQ(stats.meetings, c.statMeetings);
    // A tolerance, since the expected values are written as other expressions, such as 0.08 * 2.0
    // / 60, and may differ in the last bits.
    EXPECT_NEAR(stats.hours, c.hours, 1e-9);
    EXPECT_NEAR(stats.costEuro, c.costEuro, 1e-9);
    EXPECT_EQ(stats.mailed, c.mailed);
    EXPECT_EQ(stats.avgMinutes, c.avgMinutes);
    EXPECT_EQ(stats.avgGenerationSecs, c.avgGenerationSecs);
}

INSTANTIATE_TEST_SUITE_P(MeetingsDb, DashboardDataTest, ::testing::ValuesIn(kCases),
                         rowName);

// Here the times are those the store writes itself, unlike the fixed ones of the table. The test
// fails if the store's own format can't be read back as a gap.
TEST(DashboardDataStoreTest, MeetingMailedThroughTheStoreIsTimed)
{
    MeetingsDb db;
    const QString reference = db.add({0, "RECEIVING", true, 4, kKeepTimes});
    MeetingStore store = db.store();
    MeetingRow meeting;
    ASSERT_TRUE(store.meetingByReference(reference, meeting));
    bool changed = false;
    // The three steps follow the order of the states, each starting from where the one before
    // ended. The changed flag isn't looked at; the status read back at the end shows that the
    // steps took effect.
    ASSERT_TRUE(store.transitionMeeting(meeting.id, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));
    ASSERT_TRUE(store.transitionMeeting(meeting.id, MeetingStatus::Finalizing, MeetingStatus::ReportReady, changed));
    ASSERT_TRUE(store.transitionMeeting(meeting.id, MeetingStatus::ReportReady, MeetingStatus::Mailed, changed));

    QList<DashboardMeetingRow> rows;
    DashboardStats stats;
    ASSERT_TRUE(loadDashboardData(db.dataDir(), 3, rows, stats));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).status, MeetingStatus::Mailed);
    EXPECT_EQ(stats.mailed, 1);
    // 0 or more excludes the -1 of an untimed meeting. The upper bound holds because the gap is
    // only the time this test takes between its last chunk and the mailing.
    EXPECT_GE(stats.avgGenerationSecs, 0);
    EXPECT_LT(stats.avgGenerationSecs, 60);
}

TEST(DashboardDataStoreTest, FailuresLeaveEmptyOutputs)
{
    const auto expectEmpty = [](const QList<DashboardMeetingRow>& rows, const DashboardStats& stats) {
        EXPECT_TRUE(rows.isEmpty());
        EXPECT_EQ(stats.meetings, 0);
        EXPECT_EQ(stats.hours, 0.0);
        EXPECT_EQ(stats.mailed, 0);
        EXPECT_EQ(stats.avgGenerationSecs, -1);
    };
    QList<DashboardMeetingRow> rows;
    DashboardStats stats;

    MeetingsDb db;
    db.add({1, "MAILED", true, 2, 30});
    // A successful load first, so the outputs hold a row and figures that the failure below has to
    // clear.
    ASSERT_TRUE(loadDashboardData(db.dataDir(), 3, rows, stats));
    ASSERT_EQ(rows.size(), 1);

    // A folder without meetings.db: no file is created there.
    QTemporaryDir empty;
    EXPECT_FALSE(loadDashboardData(empty.path(), 3, rows, stats));
    expectEmpty(rows, stats);
    // SQLite creates a missing file when it opens a database for writing, so a mere attempt to
    // read could leave an empty meetings.db behind.
    EXPECT_FALSE(QFile::exists(meetingsDbPath(empty.path())));

    // A file without the meeting table: the query fails.
    QTemporaryDir other;
    {
        // The block ends this connection before the loader opens the same file.
        StoreConnection bare(meetingsDbPath(other.path()), QStringLiteral("bare"));
        ASSERT_TRUE(bare.open());
        ASSERT_TRUE(MeetingStore(bare.database()).execStatements({QStringLiteral("CREATE TABLE unrelated (x INTEGER)")}));
    }
    // The outputs are filled again, otherwise the second failure would find them already empty
    // from the first and prove nothing.
    db.add({1, "MAILED", true, 2, 30});
    ASSERT_TRUE(loadDashboardData(db.dataDir(), 3, rows, stats));
    EXPECT_EQ(rows.size(), 2);
    EXPECT_FALSE(loadDashboardData(other.path(), 3, rows, stats));
    expectEmpty(rows, stats);

    // The same registered connection then reads the first folder again.
    ASSERT_TRUE(loadDashboardData(db.dataDir(), 3, rows, stats));
    EXPECT_EQ(rows.size(), 2);
}

// The bounded reads against the full scan of every meeting on generated stores: the same
// rows and figures to the last bit, odd rows included, and for a list longer than the window.
TEST(DashboardDataStoreTest, BoundedReadsMatchTheFullScan)
{
    struct Shape {
        const char* name;
        StoreShape shape;
        int maxRows;
    };
    const Shape shapes[] = {
        {"years_of_meetings_with_odd_rows", {3000, 12, 0, 6, true}, 3},
        {"dense_window", {900, 40, 1, 4, true}, 3},
        {"list_longer_than_the_store", {40, 1, 0, 3, true}, 100},
    };
    for (const Shape& s : shapes) {
        // The shapes share one test, so the name is what tells which of them a failure belongs to.
        SCOPED_TRACE(s.name);
        QTemporaryDir dir;
        QString error;
        ASSERT_TRUE(writeMeetingsStore(dir.path(), s.shape, error)) << error.toStdString();

        QList<DashboardMeetingRow> expectedRows, rows;
        DashboardStats expected, stats;
        ASSERT_TRUE(readDashboardByFullScan(dir.path(), s.maxRows, expectedRows, expected));
        ASSERT_TRUE(loadDashboardData(dir.path(), s.maxRows, rows, stats));

        ASSERT_EQ(rows.size(), expectedRows.size());
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows.at(i).reference, expectedRows.at(i).reference);
            EXPECT_EQ(rows.at(i).status, expectedRows.at(i).status);
            EXPECT_EQ(rows.at(i).useAi, expectedRows.at(i).useAi);
            EXPECT_EQ(rows.at(i).minutes, expectedRows.at(i).minutes);
        }
        // Two readers that both find nothing would agree as well, so the generated store must hold
        // counted and mailed meetings.
        EXPECT_GT(expected.meetings, 0);
        EXPECT_GT(expected.mailed, 0);
        EXPECT_EQ(stats.meetings, expected.meetings);
        // Exact on purpose, unlike the table test. Floating-point sums depend on the order of the
        // additions, so the bounded read has to add the meetings up in a way that ends on the same
        // bits.
        EXPECT_EQ(stats.hours, expected.hours);
        EXPECT_EQ(stats.costEuro, expected.costEuro);
        EXPECT_EQ(stats.mailed, expected.mailed);
        EXPECT_EQ(stats.avgMinutes, expected.avgMinutes);
        EXPECT_EQ(stats.avgGenerationSecs, expected.avgGenerationSecs);
    }
}

struct TextCase {
    const char* name;
    const char* input;
    const char* expected;
};

class ReferenceFormatTest : public ::testing::TestWithParam<TextCase> {};

// A text that isn't a valid date and time comes back as it is: the thirteenth month has the right
// shape but no date. A valid one loses its year and seconds.
TEST_P(ReferenceFormatTest, ShortDateOrUnchanged)
{
    EXPECT_EQ(formatMeetingReference(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(References, ReferenceFormatTest,
                         ::testing::Values(TextCase{"reference", "20260312_143005", "12/03 à 14:30"},
                                           TextCase{"not_a_date", "abc", "abc"},
                                           TextCase{"thirteenth_month", "20261312_000000", "20261312_000000"},
                                           TextCase{"empty", "", ""}),
                         rowName);

class StatusLabelTest : public ::testing::TestWithParam<TextCase> {};

// The word passes through both functions, as it does on the page. A word that isn't known exactly,
// be it lower case or empty, ends up as a meeting in progress, and ERROR shares the label of
// INTERRUPTED.
TEST_P(StatusLabelTest, FrenchLabelOfTheStoredWord)
{
    EXPECT_EQ(meetingStatusLabel(readStatusWord(QString::fromUtf8(GetParam().input))), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(StatusWords, StatusLabelTest,
                         ::testing::Values(TextCase{"mailed", "MAILED", "Envoyé"},
                                           TextCase{"report_ready", "REPORT_READY", "Prêt"},
                                           TextCase{"interrupted", "INTERRUPTED", "Interrompu"},
                                           TextCase{"error", "ERROR", "Interrompu"},
                                           TextCase{"receiving", "RECEIVING", "En cours"},
                                           TextCase{"finalizing", "FINALIZING", "En cours"},
                                           TextCase{"lower_case", "mailed", "En cours"},
                                           TextCase{"empty", "", "En cours"}),
                         rowName);

} // namespace
