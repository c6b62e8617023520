// Storing uploads into the meeting folder and meetings.db, from one thread and from several.
#include "pipeline/chunk_receiver.h"

#include "receiver_fixture.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <thread>
#include <vector>

namespace {

// Calls ChunkReceiver directly, without HTTP, then compares three things: the result returned, the
// rows in the database and the files in the meeting folder. The fixture's receiver also reports
// each success to a callback that fills a list, so tests can check that failures stay silent. A
// meeting starts with its first upload, whether chunk or data record, and later ones add to it.
// Once it has left the receiving state, exact repeats are still answered as stored while differing
// uploads are refused and change nothing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

class ChunkReceiverTest : public DataFolderTest {
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        receiver = std::make_unique<ChunkReceiver>(settings, dbPath);
        // The results are kept in order of arrival, so the size of the list is the number of
        // successful uploads since it was last cleared.
        receiver->setOnReceived([this](const ReceiveResult& result) { calls.push_back(result); });
    }

    QString meetingFile(const QString& name) const { return dir.filePath("20250101_120000/" + name); }

    // A missing meeting is reported as a test failure but still returns a default row, so the
    // caller's own checks go on.
    MeetingRow meeting()
    {
        MeetingRow row;
        EXPECT_TRUE(store().meetingByReference("20250101_120000", row));
        return row;
    }

    std::unique_ptr<ChunkReceiver> receiver;
    std::vector<ReceiveResult> calls;
};

// The data record may arrive after the audio. The first chunk then creates the meeting with
// default values, and the record fills them in on that same meeting without adding a chunk, hence
// the chunkId of 0.
TEST_F(ChunkReceiverTest, ChunkBeforeRecordThenRecordSetsTheMeeting)
{
    const ReceiveResult first = receiver->receive(chunk(1));
    EXPECT_EQ(first.outcome, ReceiveOutcome::Stored);
    EXPECT_EQ(first.message, "");
    EXPECT_TRUE(first.isNew);
    EXPECT_GT(first.chunkId, 0);
    EXPECT_EQ(meeting().typeCode, "autre");
    EXPECT_EQ(meeting().instruction, "");
    EXPECT_FALSE(meeting().useAi) << "raw text until the data record says otherwise";
    receiver->receive(chunk(2));
    EXPECT_FALSE(meeting().useAi);

    ChunkUpload data = record("juridique", false);
    data.last = true;
    const ReceiveResult second = receiver->receive(data);
    EXPECT_EQ(second.outcome, ReceiveOutcome::Stored);
    EXPECT_EQ(second.meetingId, first.meetingId);
    EXPECT_EQ(second.chunkId, 0);
    EXPECT_FALSE(second.isNew);
    EXPECT_TRUE(second.last) << "the last flag of a record reaches the callback";
    const MeetingRow row = meeting();
    EXPECT_EQ(row.typeCode, "juridique");
    EXPECT_EQ(row.instruction, "consigne juridique");
    EXPECT_EQ(row.participants, "Jean, Marie");
    EXPECT_FALSE(row.useAi);
    EXPECT_EQ(row.lastIndex, -1) << "a record never sets the last index";
    // Two chunks and one record: a record triggers the callback like a chunk.
    EXPECT_EQ(calls.size(), 3u);
    receiver->receive(record("juridique", true));
    EXPECT_TRUE(meeting().useAi) << "the record decides";
}

TEST_F(ChunkReceiverTest, ChunkSentAgainRewritesTheFileButKeepsTheRow)
{
    const ReceiveResult first = receiver->receive(chunk(7, false, "OggS-first"));
    const ReceiveResult again = receiver->receive(chunk(7, true, "OggS-second, longer"));
    EXPECT_EQ(again.outcome, ReceiveOutcome::Stored);
    EXPECT_FALSE(again.isNew);
    EXPECT_EQ(again.chunkId, first.chunkId);
    EXPECT_EQ(readFile(meetingFile("bloc_0007.ogg")), "OggS-second, longer");
    ChunkRow row;
    ASSERT_TRUE(store().chunkById(first.chunkId, row));
    // The row keeps the size of the first upload, the 10 bytes of "OggS-first", although the file
    // now holds the 19 bytes of the second. The last flag of the repeat does take effect and sets
    // lastIndex to 7.
    EXPECT_EQ(row.sizeBytes, 10);
    EXPECT_EQ(row.filePath, meetingFile("bloc_0007.ogg"));
    EXPECT_EQ(meeting().lastIndex, 7);

    receiver->receive(chunk(3, true));
    EXPECT_EQ(meeting().lastIndex, 3) << "a later last flag with a lower index wins";
}

TEST_F(ChunkReceiverTest, FileNamesAndEmptyAudio)
{
    // Indexes are padded to four digits, so 2 gives bloc_0002.ogg, and a longer one such as 12345
    // keeps all its digits.
    receiver->receive(chunk(12345));
    EXPECT_TRUE(QFile::exists(meetingFile("bloc_12345.ogg")));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_FALSE(QFile::permissions(meetingFile("bloc_12345.ogg")) & others) << "recordings are their owner's only";
    EXPECT_FALSE(QFile::permissions(dir.filePath("20250101_120000")) & others);
    // Empty audio is a valid chunk: it gets a row of size 0 and an empty file, not an error.
    const ReceiveResult empty = receiver->receive(chunk(2, false, ""));
    EXPECT_EQ(empty.outcome, ReceiveOutcome::Stored);
    ChunkRow row;
    ASSERT_TRUE(store().chunkById(empty.chunkId, row));
    EXPECT_EQ(row.sizeBytes, 0);
    EXPECT_EQ(readFile(meetingFile("bloc_0002.ogg")), "");
}

TEST_F(ChunkReceiverTest, RecordSentTwiceReplacesValuesAndTemplateOnlyWhenSent)
{
    ChunkUpload data = record();
    data.hasTemplate = true;
    // The space after \x04 ends the hexadecimal escape. Without it the f of "first", a hexadecimal
    // digit, would be read as part of the byte.
    data.templateBytes = "PK\x03\x04 first";
    receiver->receive(data);
    ChunkUpload second = record("sportive");
    receiver->receive(second);
    EXPECT_EQ(meeting().typeCode, "sportive");
    EXPECT_EQ(readFile(meetingFile("modele.docx")), QByteArray("PK\x03\x04 first", 10)) << "kept without a template";
    second.hasTemplate = true;
    second.templateBytes = "PK\x03\x04 second";
    receiver->receive(second);
    EXPECT_EQ(readFile(meetingFile("modele.docx")), QByteArray("PK\x03\x04 second", 11));
}

// The row is updated before the template is written and is not rolled back when the write fails.
// The sender gets the bare message, while detail adds the path for the server's side.
TEST_F(ChunkReceiverTest, UnwritableTemplateFailsAfterTheRowWasUpdated)
{
    QDir().mkpath(meetingFile("modele.docx"));   // a folder where the file should go
    ChunkUpload data = record("domestique");
    data.hasTemplate = true;
    data.templateBytes = "PK\x03\x04";
    const ReceiveResult result = receiver->receive(data);
    EXPECT_EQ(result.outcome, ReceiveOutcome::NotStored);
    EXPECT_EQ(result.message, "écriture du fichier impossible") << "the sender learns no path of the server";
    EXPECT_EQ(result.detail, "écriture du fichier impossible : " + meetingFile("modele.docx").toStdString());
    EXPECT_EQ(meeting().typeCode, "domestique");
    EXPECT_TRUE(calls.empty()) << "no callback on failure";
}

TEST_F(ChunkReceiverTest, UnreadableDatabaseIsNotStored)
{
    // SQLite can create a missing database file but not the folders above it, so this connection
    // cannot open.
    ChunkReceiver broken(settings, dir.filePath("missing/folder/meetings.db"));
    const ReceiveResult result = broken.receive(chunk(1));
    EXPECT_EQ(result.outcome, ReceiveOutcome::NotStored);
    EXPECT_EQ(result.message, "base de données inaccessible");
}

TEST_F(ChunkReceiverTest, ReceiverOnAnotherFolderReopensTheThreadConnection)
{
    receiver->receive(chunk(1));
    QTemporaryDir otherDir;
    AppSettings otherSettings;
    otherSettings.dataDir = otherDir.path();
    StoreConnection other(meetingsDbPath(otherDir.path()), "other");
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(MeetingStore(other.database()).migrateSchema());

    // Both receivers run on this thread and use the same meeting reference, so the database is
    // what tells them apart. Had the thread kept its first connection, the chunk would be missing
    // from the other folder's store.
    ChunkReceiver moved(otherSettings, meetingsDbPath(otherDir.path()));
    ASSERT_EQ(moved.receive(chunk(1)).outcome, ReceiveOutcome::Stored);
    MeetingRow row;
    EXPECT_TRUE(MeetingStore(other.database()).meetingByReference("20250101_120000", row));
}

TEST_F(ChunkReceiverTest, ThreadsStoringTheSameChunkEndWithOneRow)
{
    constexpr int kThreads = 6;
    // Sized before the threads start, so each one writes to its own element and no lock is needed.
    std::vector<ReceiveResult> results(kThreads);
    std::vector<std::thread> threads;
    // A separate receiver without a callback, because the fixture's callback appends to a plain
    // vector that several threads must not change at once.
    ChunkReceiver shared(settings, dbPath);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { results[size_t(t)] = shared.receive(chunk(4)); });
    for (auto& thread : threads)
        thread.join();
    int inserted = 0;
    for (const ReceiveResult& result : results) {
        EXPECT_EQ(result.outcome, ReceiveOutcome::Stored) << result.message;
        EXPECT_EQ(result.chunkId, results[0].chunkId);
        inserted += result.isNew ? 1 : 0;
    }
    // One thread inserts the row; the other five find it and return the same id with isNew false.
    EXPECT_EQ(inserted, 1);
}

// A chunk whose commit fails leaves the thread's connection free for the next upload.
TEST_F(ChunkReceiverTest, FailedCommitIsRolledBackBeforeTheNextChunk)
{
    // Chunk 2 breaks a constraint checked only at commit.
    QSqlQuery query(connection->database());
    // A deferred foreign key lets the insert through and is checked at commit. The trigger below
    // stores -1, which matches no chunk, so receiving index 2 fails at that last step and not at
    // the insert.
    ASSERT_TRUE(query.exec("CREATE TABLE refusal (chunk_id INTEGER REFERENCES chunk(id) DEFERRABLE INITIALLY DEFERRED)"));
    ASSERT_TRUE(query.exec("CREATE TRIGGER refuse_two AFTER INSERT ON chunk WHEN NEW.idx = 2 "
                           "BEGIN INSERT INTO refusal VALUES (-1); END"));

    ASSERT_EQ(receiver->receive(chunk(1)).outcome, ReceiveOutcome::Stored);
    EXPECT_EQ(receiver->receive(chunk(2)).outcome, ReceiveOutcome::NotStored);
    // SQLite refuses to begin a transaction inside another, so this chunk can be stored only if
    // the failed one was rolled back on the thread's connection.
    EXPECT_EQ(receiver->receive(chunk(3, true)).outcome, ReceiveOutcome::Stored);

    const int64_t meetingId = meeting().id;
    int64_t id = 0;
    EXPECT_FALSE(store().findChunkId(meetingId, 2, id)) << "the refused chunk left no row";
    EXPECT_TRUE(store().findChunkId(meetingId, 3, id));
    EXPECT_EQ(meeting().lastIndex, 3);
    // Chunks 1 and 3; the refused one made no call.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back().index, 3);
}

// A meeting past receiving keeps its rows and files: a repeat of what it holds is answered as
// stored, anything else is refused.
struct ClosedCase {
    const char* name;
    ChunkUpload upload;
    ReceiveOutcome outcome;
};

// The upload is taken by value and returned, so calls can be nested inside the case table without
// touching a shared object.
ChunkUpload withTemplate(ChunkUpload upload, const std::string& bytes)
{
    upload.hasTemplate = true;
    upload.templateBytes = bytes;
    return upload;
}

ChunkUpload withParticipants(ChunkUpload upload, const std::string& participants)
{
    upload.participants = participants;
    return upload;
}

// The using lines make the base fixture's chunk and record helpers public, because the case table
// calls them from outside the class.
class ClosedMeetingTest : public ChunkReceiverTest, public ::testing::WithParamInterface<ClosedCase> {
public:
    using DataFolderTest::chunk;
    using DataFolderTest::record;
};

TEST_P(ClosedMeetingTest, NothingOfTheMeetingIsOverwritten)
{
    // The meeting holds a record with a template, chunk 1 and chunk 2 flagged last, so lastIndex
    // is 2 before it leaves the receiving state. The cases below are repeats or variations of
    // these three uploads.
    ASSERT_EQ(receiver->receive(withTemplate(record(), "PK\x03\x04 phone")).outcome, ReceiveOutcome::Stored);
    ASSERT_EQ(receiver->receive(chunk(1, false, "OggS-one")).outcome, ReceiveOutcome::Stored);
    ASSERT_EQ(receiver->receive(chunk(2, true, "OggS-two")).outcome, ReceiveOutcome::Stored);
    bool changed = false;
    ASSERT_TRUE(store().transitionMeeting(meeting().id, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));
    const MeetingRow before = meeting();
    // Drops the three calls of the setup, so what is counted below comes from the tested upload.
    calls.clear();

    const ReceiveResult result = receiver->receive(GetParam().upload);
    EXPECT_EQ(result.outcome, GetParam().outcome) << result.message;
    if (result.outcome == ReceiveOutcome::MeetingClosed) {
        EXPECT_EQ(result.message, "réunion déjà terminée");
        EXPECT_TRUE(calls.empty());
    } else {
        // An accepted repeat still reaches the callback once, with isNew false because no row was
        // added.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(calls[0].isNew);
    }
    const MeetingRow after = meeting();
    EXPECT_EQ(after.typeCode, before.typeCode);
    EXPECT_EQ(after.participants, before.participants);
    EXPECT_EQ(after.useAi, before.useAi);
    EXPECT_EQ(after.lastIndex, 2);
    // An unchanged time shows that even an accepted repeat does not write to the meeting's row.
    EXPECT_EQ(after.updatedAt, before.updatedAt);
    EXPECT_EQ(readFile(meetingFile("bloc_0001.ogg")), "OggS-one");
    EXPECT_EQ(readFile(meetingFile("modele.docx")), QByteArray("PK\x03\x04 phone", 10));
    EXPECT_FALSE(QFile::exists(meetingFile("bloc_0003.ogg")));
    int64_t id = 0;
    EXPECT_FALSE(store().findChunkId(after.id, 3, id));
}

using case_table::operator<<;

// A record without a template counts as a repeat, since leaving it out asks for no change. Chunk 1
// with its own bytes but flagged last is refused: accepting it would move lastIndex from 2 to 1.
INSTANTIATE_TEST_SUITE_P(
    Uploads, ClosedMeetingTest,
    ::testing::Values(ClosedCase{"same_chunk_again", ClosedMeetingTest::chunk(1, false, "OggS-one"), ReceiveOutcome::Stored},
                      ClosedCase{"same_last_chunk_again", ClosedMeetingTest::chunk(2, true, "OggS-two"), ReceiveOutcome::Stored},
                      ClosedCase{"same_record_again", withTemplate(ClosedMeetingTest::record(), "PK\x03\x04 phone"), ReceiveOutcome::Stored},
                      ClosedCase{"same_record_without_its_template", ClosedMeetingTest::record(), ReceiveOutcome::Stored},
                      ClosedCase{"chunk_with_other_bytes", ClosedMeetingTest::chunk(1, false, "OggS-other"), ReceiveOutcome::MeetingClosed},
                      ClosedCase{"stored_chunk_now_flagged_last", ClosedMeetingTest::chunk(1, true, "OggS-one"), ReceiveOutcome::MeetingClosed},
                      ClosedCase{"index_past_the_last", ClosedMeetingTest::chunk(3, true), ReceiveOutcome::MeetingClosed},
                      ClosedCase{"record_with_other_people", withParticipants(ClosedMeetingTest::record(), "Paul"), ReceiveOutcome::MeetingClosed},
                      ClosedCase{"record_with_another_template", withTemplate(ClosedMeetingTest::record(), "PK\x03\x04 other"),
                                 ReceiveOutcome::MeetingClosed},
                      ClosedCase{"record_asking_raw_text", ClosedMeetingTest::record("entreprise", false), ReceiveOutcome::MeetingClosed}),
    rowName);

} // namespace
