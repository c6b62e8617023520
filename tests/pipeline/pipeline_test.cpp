// The Pipeline in this process with the stand-in Whisper model: start failures, the drain at
// stop, resume after a busy port, prompts and log excerpts.
#include "pipeline/pipeline.h"

#include "fixtures/ogg_opus_writer.h"
#include "receiver_fixture.h"
#include "support/log_capture.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>


namespace {

// Runs a Pipeline inside the test process on a temporary data folder and judges it by what it
// leaves behind: chunk rows read through the fixture's own connection, and log lines counted by
// text. The usual path is to prepare the settings or stored rows, start, submit chunks, then stop.
// Stop comes before the checks on transcription because it drains the queue, so the results are
// settled without polling. The last three tests call the prompt, offset and excerpt functions
// directly, with no pipeline.
class PipelineTest : public DataFolderTest {
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        settings.whisperModel = PLENORA_TEST_WHISPER_MODEL;
        serveOnLoopback();
    }

    int linesWith(const std::string& text) const { return capture.count(text); }

    static ChunkUpload audioChunk(int index, bool last)
    {
        // Encoded on the first call and shared by the later ones, so chunks differ only in index
        // and last flag.
        static const std::string audio = makeOggOpus(sineWave(330, 2));
        return chunk(index, last, audio);
    }

    int countChunks(ChunkStatus status)
    {
        QList<ChunkRow> rows;
        store().chunksByStatus(status, rows);
        return int(rows.size());
    }

    // Each test gets a fresh fixture, so a count covers the whole of one test, including every
    // pipeline it starts.
    LogCapture capture;
};

// A transcript whose commit is refused, as a full disk refuses it, is logged with the reason.
TEST_F(PipelineTest, TranscriptThatCannotBeCommittedSaysWhy)
{
    QSqlQuery query(connection->database());
    // A deferred foreign key is checked at COMMIT, not at the statement. The insert of -1, which
    // matches no chunk, therefore goes through and only the commit is refused.
    ASSERT_TRUE(query.exec("CREATE TABLE refusal (chunk_id INTEGER REFERENCES chunk(id) DEFERRABLE INITIALLY DEFERRED)"));
    // A trigger belongs to the database file, so it also fires for updates made on the pipeline's
    // own connection. The WHEN clause lets the other status changes pass.
    ASSERT_TRUE(query.exec("CREATE TRIGGER refuse_transcript AFTER UPDATE OF status ON chunk WHEN NEW.status = 'TRANSCRIBED' "
                           "BEGIN INSERT INTO refusal VALUES (-1); END"));
    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    ASSERT_EQ(pipeline.submitChunk(audioChunk(1, true)).outcome, ReceiveOutcome::Stored);
    pipeline.stop();
    EXPECT_EQ(linesWith(" : échec de la transcription (FOREIGN KEY constraint failed"), 1) << "the drain tries once";
    // Empty parentheses would mean that a failure was logged with no reason in them.
    EXPECT_EQ(linesWith("()"), 0);
}

// On a full disk neither the chunk's state nor its failure can be written: the chunk waits for
// the next start instead of being tried again and again.
TEST_F(PipelineTest, FailureThatCannotBeCountedIsNotTriedAgain)
{
    QSqlQuery query(connection->database());
    // Only updates are refused. The insert of the new chunk still works, which is why the
    // submission below is Stored while every later status change fails.
    ASSERT_TRUE(query.exec("CREATE TRIGGER full_disk BEFORE UPDATE ON chunk BEGIN SELECT RAISE(ABORT, 'disque plein'); END"));
    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    ASSERT_EQ(pipeline.submitChunk(audioChunk(1, true)).outcome, ReceiveOutcome::Stored);
    // Leaves time for a wrong second try to show up in the log; stopping at once could hide a
    // retry loop.
    QThread::msleep(500);
    pipeline.stop();
    EXPECT_EQ(linesWith("bloc 1 : échec de la transcription (disque plein"), 1);
    EXPECT_EQ(countChunks(ChunkStatus::Received), 1) << "resumed at the next start";
}

TEST_F(PipelineTest, StopTranscribesEveryQueuedChunkFirst)
{
    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    // The settings ask for port 0, so a positive value shows that port() reports the one the
    // system assigned.
    EXPECT_GT(pipeline.port(), 0);
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(pipeline.submitChunk(audioChunk(i, i == 10)).outcome, ReceiveOutcome::Stored);
    pipeline.stop();
    EXPECT_EQ(countChunks(ChunkStatus::Transcribed), 10);
    EXPECT_EQ(linesWith("terminée (10 blocs transcrits, 0 en échec) : production des comptes rendus"), 1);
    EXPECT_EQ(linesWith(" : bloc 10 reçu, dernier bloc"), 1);
    pipeline.stop();   // a second stop does nothing
}

TEST_F(PipelineTest, OutOfOrderChunksAndARepeatedLastChunkCompleteTheMeetingOnce)
{
    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    // The last chunk arrives first, when chunks 1 and 2 are still missing, so its flag alone must
    // not complete the meeting. Its repeat is answered Stored as well, but adds no row: four
    // submissions end as three transcribed chunks.
    for (const auto& [index, last] : {std::pair{3, true}, {1, false}, {3, true}, {2, false}})
        ASSERT_EQ(pipeline.submitChunk(audioChunk(index, last)).outcome, ReceiveOutcome::Stored);
    pipeline.stop();
    EXPECT_EQ(linesWith(" : bloc 3 renvoyé, ignoré, dernier bloc"), 1);
    EXPECT_EQ(linesWith("terminée (3 blocs transcrits, 0 en échec)"), 1);
    EXPECT_EQ(countChunks(ChunkStatus::Transcribed), 3);
}

// The port is taken before the resume: a start that fails on it leaves the stored work to the
// next start, which does it once.
TEST_F(PipelineTest, BusyPortFailsTheStartAndLeavesTheStoredWorkToTheNextStart)
{
    {
        // A receiver on its own stores the chunk without any worker to transcribe it, which gives
        // the state a stopped server leaves behind.
        ChunkReceiver receiver(settings, dbPath);
        ASSERT_EQ(receiver.receive(audioChunk(1, true)).outcome, ReceiveOutcome::Stored);
    }
    QTcpServer taken;
    // Stays bound until the test ends, on the same loopback address the pipeline is told to use.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    AppSettings busy = settings;
    busy.server.port = taken.serverPort();
    {
        // The scope destroys the failed pipeline before the next one starts, since two pipelines
        // cannot hold the same data folder.
        Pipeline pipeline(busy);
        QString error;
        EXPECT_FALSE(pipeline.start(error));
        EXPECT_EQ(error, QString("impossible d'ouvrir le port %1 (déjà utilisé ?)").arg(taken.serverPort()));
    }
    EXPECT_EQ(linesWith("reprise : "), 0);
    EXPECT_EQ(countChunks(ChunkStatus::Received), 1) << "the chunk waits for a start that succeeds";
    EXPECT_EQ(linesWith("terminée ("), 0);

    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    pipeline.stop();
    EXPECT_EQ(linesWith("reprise : 1 bloc(s) à transcrire, 0 réunion(s) à terminer"), 1);
    EXPECT_EQ(countChunks(ChunkStatus::Transcribed), 1);
    EXPECT_EQ(linesWith("terminée (1 blocs transcrits, 0 en échec)"), 1);
}

TEST_F(PipelineTest, ResumeQueuesInterruptedChunksAndUnfinishedMeetings)
{
    {
        ChunkReceiver receiver(settings, dbPath);
        receiver.receive(audioChunk(1, false));
        receiver.receive(audioChunk(2, true));
    }
    // Puts the first chunk in the state left by a process killed during transcription. Id 1 is the
    // first row inserted in this fresh database; chunk 2 stays RECEIVED, and the resume counts
    // both.
    store().setChunkStatus(1, ChunkStatus::Transcribing);
    int64_t other = 0;
    bool inserted = false;
    store().insertMeeting("20250102_090000", "autre", "", other, inserted);
    bool changed = false;
    // This second meeting has no chunk and is already FINALIZING, so it is the single one the
    // resume line counts as to be finished. The first meeting still has chunks to transcribe and
    // is not in that count.
    store().transitionMeeting(other, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed);

    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    pipeline.stop();
    EXPECT_EQ(linesWith("reprise : 2 bloc(s) à transcrire, 1 réunion(s) à terminer"), 1);
    EXPECT_EQ(countChunks(ChunkStatus::Transcribed), 2);
    ChunkRow row;
    ASSERT_TRUE(store().chunkById(1, row));
    EXPECT_EQ(row.attempts, 0) << "an interrupted transcription costs no attempt";
}

// A write killed with the process leaves "bloc_NNNN.ogg." and six characters beside the chunks;
// the next start removes those of the meetings still in progress and nothing else.
TEST_F(PipelineTest, StartRemovesTheTemporariesOfKilledChunkWrites)
{
    {
        // Not flagged last, so the meeting is still in progress when the pipeline starts, as the
        // cleanup requires.
        ChunkReceiver receiver(settings, dbPath);
        ASSERT_EQ(receiver.receive(audioChunk(1, false)).outcome, ReceiveOutcome::Stored);
    }
    const QDir folder(QDir(dir.path()).filePath(QString::fromStdString(audioChunk(1, false).reference)));
    // Number 417 matches no stored chunk: a temporary is recognised by the form of its name, not
    // by a row in the database.
    const QStringList stray = {"bloc_0002.ogg.a1B2c3", "bloc_0417.ogg.ZZZZZZ"};
    // Near misses around the pattern: a finished chunk, a suffix of three characters, one of
    // seven, and a six-character suffix on a file that is not a chunk.
    const QStringList kept = {"bloc_0001.ogg", "bloc_0002.ogg.bak", "bloc_0002.ogg.a1B2c3d", "intervenants.txt.a1B2c3",
                              "modele.docx"};
    for (const QString& name : stray + kept) {
        // The receiver has already written bloc_0001.ogg. Overwriting it with these four bytes
        // would leave nothing to transcribe, and the count at the end would fail.
        if (!folder.exists(name)) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("OggS");
        }
    }
    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    pipeline.stop();
    for (const QString& name : stray)
        EXPECT_FALSE(folder.exists(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(folder.exists(name)) << name.toStdString();
    EXPECT_EQ(countChunks(ChunkStatus::Transcribed), 1);
}

struct StartFailure {
    const char* name;
    std::function<void(AppSettings&, const QString& dir)> change;
    QString error;                          // start of the expected text
};

// Inherits the working settings from PipelineTest, so each case spoils one thing and the failure
// can only come from that.
class PipelineStartTest : public PipelineTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(PipelineStartTest, FailsWithItsMessageAndStartsNothing)
{
    // Must run before the constructor, which is where the pipeline receives the settings.
    GetParam().change(settings, dir.path());
    Pipeline pipeline(settings);
    QString error;
    EXPECT_FALSE(pipeline.start(error));
    EXPECT_TRUE(error.startsWith(GetParam().error)) << error.toStdString();
    // Stopping after a failed start must return normally too.
    pipeline.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PipelineStartTest,
    ::testing::Values(
        StartFailure{"missing_whisper_model",
                     [](AppSettings& s, const QString&) { s.whisperModel = "/nonexistent/ggml.bin"; },
                     "chargement de whisper impossible : /nonexistent/ggml.bin"},
        StartFailure{"data_folder_not_creatable",
                     [](AppSettings& s, const QString& dir) {
                         // Leaves an empty regular file, under which no directory can be created.
                         QFile(dir + "/file").open(QIODevice::WriteOnly);
                         s.dataDir = dir + "/file/data";
                     },
                     "base inaccessible :  "},
        StartFailure{"database_not_sqlite",
                     [](AppSettings& s, const QString& dir) {
                         QDir().mkpath(dir + "/other");
                         QFile file(dir + "/other/meetings.db");
                         file.open(QIODevice::WriteOnly);
                         // SQLite expects its own signature at the start of a database, so 2048
                         // bytes of 'x' are rejected. The file is closed when the lambda returns,
                         // before the pipeline opens it.
                         file.write(QByteArray(2048, 'x'));
                         s.dataDir = dir + "/other";
                     },
                     "base inaccessible : "}),
    rowName);

TEST_F(PipelineTest, SecondPipelineOnTheSameFolderIsRefused)
{
    Pipeline first(settings);
    QString error;
    ASSERT_TRUE(first.start(error));
    // Both pipelines ask for port 0, so a port conflict cannot be the cause of the refusal; the
    // first is still running and holds the folder.
    Pipeline second(settings);
    EXPECT_FALSE(second.start(error));
    EXPECT_EQ(error, "dossier de données déjà utilisé par un autre serveur : " + dir.path());
}

TEST(ChunkPrompt, LexiconTermsThenPreviousText)
{
    QStringList fifty;
    for (int i = 1; i <= 50; ++i)
        fifty.append(QString("terme%1").arg(i));
    EXPECT_EQ(buildChunkPrompt({}, ""), "");
    EXPECT_EQ(buildChunkPrompt({"CA", "TVA"}, ""), "CA, TVA. ");
    EXPECT_EQ(buildChunkPrompt({}, "fin du bloc précédent"), "fin du bloc précédent");
    // Of fifty terms only the first forty are kept: terme40 is directly followed by the closing
    // period and the previous text, and terme41 is absent.
    const std::string prompt = buildChunkPrompt(fifty, "suite");
    EXPECT_NE(prompt.find("terme40. suite"), std::string::npos);
    EXPECT_EQ(prompt.find("terme41"), std::string::npos);
}

// Chunk n starts at (n - 1) * 30000 ms, so 1500 ms into chunk 3 is 60000 + 1500 = 61500. For chunk
// 100000 the offset is 2999970000, above the 32-bit signed maximum of 2147483647; the cast keeps
// the expected product itself from overflowing.
TEST(ChunkTimes, IndexGivesMeetingTimeBeyond32Bits)
{
    EXPECT_EQ(chunkOffsetMs(1), 0);
    EXPECT_EQ(chunkOffsetMs(3) + 1500, 61500);
    EXPECT_EQ(chunkOffsetMs(100000), int64_t(99999) * 30000);
}

TEST(LogExcerpt, CutsAfterEightyCodeUnits)
{
    const std::string eighty(80, 'e');
    EXPECT_EQ(transcriptExcerpt(eighty), eighty);
    // Exactly 80 characters pass uncut; the 81st is replaced by the dots, which come on top of the
    // 80.
    EXPECT_EQ(transcriptExcerpt(eighty + "f"), eighty + "...");
    std::string accented;
    // Each accented letter takes two bytes in UTF-8, so this text is 160 bytes long but only 80
    // units.
    for (int i = 0; i < 80; ++i)
        accented += "é";
    EXPECT_EQ(transcriptExcerpt(accented), accented) << "counted in UTF-16 units, not bytes";
}

} // namespace
