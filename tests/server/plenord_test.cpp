// plenord as a user runs it: command line, settings creation, a phone's meeting through curl,
// stop by command, signal and Enter, a crash in the middle of a meeting, a second server.
#include "server_process.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

const QString kKey = "7c2f9e4a1b3d5c6e8f0a2b4c6d8e0f1a";
// Serves as the "reunion" field of the uploads, as the name of the meeting's folder in the data
// folder, and to find the meeting in the database.
const QString kReference = "20250101_120000";

// Speech chunks made once: espeak-ng speaks French, FFmpeg turns it into 48 kHz Ogg Opus.
class Speech {
public:
    // The function-local static is built on the first call and shared by all tests of the process,
    // because speaking and encoding take time. Its folder is removed when the process ends.
    static const Speech& get()
    {
        static Speech speech;
        return speech;
    }
    // Numbered from 1 like the chunks of a meeting, because index 0 is the record without audio.
    QString chunk(int i) const { return dir.filePath(QString("parole_%1.ogg").arg(i)); }
    QString broken() const { return dir.filePath("casse.ogg"); }

private:
    Speech()
    {
        const QStringList sentences = {"Bonjour à tous, la séance est ouverte.",
                                       "Nous passons au budget de l'année prochaine.",
                                       "La décision est adoptée, merci à tous."};
        for (int i = 0; i < sentences.size(); ++i) {
            const QString wav = dir.filePath(QString("parole_%1.wav").arg(i + 1));
            // The exit codes are not looked at here; a missing tool shows up as a missing file in
            // the SetUp of PlenordTest.
            QProcess::execute("espeak-ng", {"-v", "fr", "-w", wav, sentences[i]});
            QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-ar", "48000", "-ac", "1", "-c:a",
                                         "libopus", "-b:a", "32k", chunk(i + 1)});
        }
        QFile broken(this->broken());
        broken.open(QIODevice::WriteOnly);
        // Opens with the Ogg signature but carries no valid page after it. The upload is therefore
        // accepted with 200 and the failure comes later, when it is decoded.
        broken.write("OggS" + QByteArray(5000, '\x13'));
    }
    QTemporaryDir dir;
};

class PlenordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(QFile::exists(Speech::get().chunk(1))) << "espeak-ng and ffmpeg make the speech chunks";
        dataDir = data.path();
    }

    // Must run before startServer() in tests that need a working server. An empty key is passed to
    // test that very case.
    void writeSettings(const QString& key = kKey) { writeLoopbackSettings(dataDir, key); }

    // The data folder always goes last on the command line, so an empty list starts console mode.
    // Each call uses the same folders: a second call in one test is a restart, or a rival if the
    // first server still runs.
    std::unique_ptr<ServerProcess> startServer(const QStringList& arguments = {"--service"})
    {
        auto server = std::make_unique<ServerProcess>(dataDir, runtime.path());
        server->start(arguments + QStringList{dataDir});
        return server;
    }

    // Index 0 opens the meeting with its type and participants and has no audio.
    static CurlReply postRecord(int port)
    {
        return curlPost(port, kKey, {"reunion=" + kReference, "index=0", "last=false", "type=entreprise",
                                     "participants=Jean Dupont, Marie Curie"});
    }

    static CurlReply postChunk(int port, int index, bool last, const QString& file)
    {
        return curlPost(port, kKey, {"reunion=" + kReference, "index=" + QString::number(index),
                                     QString("last=") + (last ? "true" : "false"), "audio=@" + file});
    }

    // The meeting and its chunks as the database holds them.
    MeetingRow meeting(QList<ChunkRow>* chunks = nullptr)
    {
        // Reads the database through a connection of its own, also while a server is running.
        StoreConnection connection(meetingsDbPath(dataDir), "check");
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(connection.open());
        MeetingStore store(connection.database());
        MeetingRow row;
        store.meetingByReference(kReference, row);
        if (chunks) {
            // The list is filled one status after the other, so it is ordered by status first:
            // transcribed chunks stand before failed ones. The test of the undecodable chunk
            // relies on this when it looks at chunks[1].
            for (ChunkStatus status : {ChunkStatus::Received, ChunkStatus::Transcribing, ChunkStatus::Transcribed,
                                       ChunkStatus::Failed})
                store.chunksByStatus(status, *chunks);
        }
        return row;
    }

    QTemporaryDir data;
    QTemporaryDir runtime;
    QString dataDir;
};

struct UsageCase {
    const char* name;
    QStringList arguments;
};

class PlenordUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(PlenordUsageTest, PrintsUsageAndFails)
{
    QTemporaryDir runtime;
    QByteArray err;
    // The error output is compared whole, so one stray warning from a library would fail the test
    // too.
    EXPECT_EQ(runPlenord(GetParam().arguments, runtime.path(), nullptr, &err), 1);
    EXPECT_EQ(err, "usage : plenord [--service] [dossier de données]\n        plenord --stop\n");
}

INSTANTIATE_TEST_SUITE_P(Arguments, PlenordUsageTest,
                         ::testing::Values(UsageCase{"stop_and_service", {"--stop", "--service"}},
                                           UsageCase{"service_twice", {"--service", "--service", "/tmp/x"}},
                                           UsageCase{"two_folders", {"/tmp/a", "/tmp/b"}},
                                           UsageCase{"unknown_option", {"--verbose"}},
                                           UsageCase{"stop_with_folder", {"--stop", "/tmp/a"}}),
                         rowName);

TEST(PlenordStop, WithoutServerSaysSo)
{
    QTemporaryDir runtime;
    QByteArray out;
    // The runtime folder is new and empty, so there is no event for the command to find.
    EXPECT_EQ(runPlenord({"--stop"}, runtime.path(), &out), 1);
    EXPECT_EQ(out, "aucun serveur en marche\n");
}

TEST_F(PlenordTest, FirstStartCreatesTheSettingsAndStops)
{
    // The data folder is still empty, so this start has to create the settings.
    auto server = startServer({});
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 1);
    EXPECT_TRUE(server->log().contains("fichier de réglages créé, à compléter : " + QDir(dataDir).filePath("plenord.ini")));
    QSettings ini(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat);
    // The key is already filled in by plenord; what remains to complete lies in other settings, as
    // the second start shows.
    EXPECT_EQ(ini.value("server/api_key").toString().size(), 32);

    // Incomplete on the next start: the problems are named and the server does not start.
    auto again = startServer({});
    ASSERT_TRUE(again->waitForExit());
    EXPECT_EQ(again->exitCode(), 1);
    EXPECT_TRUE(again->log().contains("réglages à compléter dans "));
}

TEST_F(PlenordTest, PhoneMeetingIsReceivedTranscribedAndCompletedOnce)
{
    writeSettings();
    auto server = startServer();
    // Waits for the end of the ready line rather than its beginning, so the whole line is there
    // for the checks that follow.
    ASSERT_TRUE(server->waitForLog(" - arrêt : plenord --stop")) << server->log().toStdString();
    const int port = server->readyPort();
    ASSERT_GT(port, 0);
    EXPECT_TRUE(server->log().contains(QString("prêt : écoute sur le port %1/api/chunk - arrêt : plenord --stop").arg(port)));
    // The database is new, so there is nothing to take up again.
    EXPECT_TRUE(server->log().contains("reprise : 0 bloc(s) à transcrire, 0 réunion(s) à terminer"));

    const CurlReply record = postRecord(port);
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.body, "ok");
    for (int i = 1; i <= 3; ++i) {
        // Only the third chunk carries last=true, which tells the server how many to expect.
        const CurlReply reply = postChunk(port, i, i == 3, Speech::get().chunk(i));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    // The same index with the same audio, as when a phone missed the reply. It is answered with
    // 200 but must not add a fourth row.
    const CurlReply again = postChunk(port, 2, false, Speech::get().chunk(2));
    EXPECT_EQ(again.status, 200);

    // The replies come before the transcription is over, so the results are checked only after the
    // closing line.
    ASSERT_TRUE(server->waitForLog("terminée (")) << server->log().toStdString();
    // The texts stop before the parts that vary from run to run, such as the duration after
    // "transcrit en ".
    for (const QString& line : {QString("réunion 1 : début (bloc 0)"), QString("réunion 1 : bloc 1 reçu"),
                                QString("réunion 1 : bloc 3 reçu, dernier bloc"),
                                QString("réunion 1 : bloc 2 renvoyé, ignoré"), QString("réunion 1 : bloc 1 transcrit en "),
                                QString("réunion 1 : bloc 3 transcrit en "),
                                "réunion " + kReference + " terminée (3 blocs transcrits, 0 en échec) : production des comptes rendus"})
        EXPECT_TRUE(server->log().contains(line)) << line.toStdString();

    QList<ChunkRow> chunks;
    const MeetingRow row = meeting(&chunks);
    // Finalizing is the state in which the chunks are all done and the reports are being produced.
    EXPECT_EQ(row.status, MeetingStatus::Finalizing);
    EXPECT_EQ(row.typeCode, "entreprise");
    EXPECT_EQ(row.participants, "Jean Dupont, Marie Curie");
    ASSERT_EQ(chunks.size(), 3);
    for (const ChunkRow& chunk : chunks) {
        EXPECT_EQ(chunk.status, ChunkStatus::Transcribed);
        // The fixed 000 works because the indexes have one digit: chunk 3 must end in
        // /20250101_120000/bloc_0003.ogg.
        EXPECT_TRUE(chunk.filePath.endsWith(QString("/%1/bloc_000%2.ogg").arg(kReference).arg(chunk.idx)));
    }

    QByteArray out;
    EXPECT_EQ(server->stopCommand(&out), 0);
    EXPECT_EQ(out, "arrêt demandé au serveur\n");
    // The command only asks for the stop and may return before the server has ended, so the exit
    // is waited for separately.
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 0);
    EXPECT_TRUE(server->log().contains("arrêt en cours..."));
    EXPECT_TRUE(server->log().contains("serveur arrêté"));
    // Counted after the exit, so a second completion during the shutdown would show as well.
    EXPECT_EQ(server->countInLog("terminée ("), 1);
}

TEST_F(PlenordTest, CrashInTheMiddleOfAMeetingLosesNothing)
{
    writeSettings();
    auto first = startServer();
    ASSERT_TRUE(first->waitForLog("prêt : "));
    const int port = first->readyPort();
    ASSERT_EQ(postRecord(port).status, 200);
    ASSERT_EQ(postChunk(port, 1, false, Speech::get().chunk(1)).status, 200);
    ASSERT_EQ(postChunk(port, 2, false, Speech::get().chunk(2)).status, 200);
    // The chunks were answered with 200, so they must already be stored. Their transcription may
    // be at any stage when the process dies.
    first->kill();

    auto second = startServer();
    ASSERT_TRUE(second->waitForLog("prêt : "));
    EXPECT_TRUE(second->log().contains("reprise : "));
    // The new server knows the meeting only from the database and the folder. Its port is read
    // again, as it may differ from the first.
    ASSERT_EQ(postChunk(second->readyPort(), 3, true, Speech::get().chunk(3)).status, 200);
    // The count of 3 shows that the two chunks sent before the crash were taken up again.
    ASSERT_TRUE(second->waitForLog("terminée (3 blocs transcrits, 0 en échec)")) << second->log().toStdString();
    EXPECT_EQ(second->countInLog("terminée ("), 1);
    QList<ChunkRow> chunks;
    EXPECT_EQ(meeting(&chunks).status, MeetingStatus::Finalizing);
    EXPECT_EQ(chunks.size(), 3);
    EXPECT_EQ(second->stopCommand(), 0);
    ASSERT_TRUE(second->waitForExit());
}

TEST_F(PlenordTest, ChunkThatNeverDecodesEndsFailedAndStillCompletesTheMeeting)
{
    writeSettings();
    auto server = startServer();
    ASSERT_TRUE(server->waitForLog("prêt : "));
    const int port = server->readyPort();
    ASSERT_EQ(postChunk(port, 1, false, Speech::get().chunk(1)).status, 200);
    // The broken chunk is also the last one, so the meeting can complete only if a failure counts
    // as an end.
    ASSERT_EQ(postChunk(port, 2, true, Speech::get().broken()).status, 200);
    ASSERT_TRUE(server->waitForLog("terminée (1 blocs transcrits, 1 en échec)")) << server->log().toStdString();
    // Each chunk gets three attempts, each with a line in the log, before it is given up as
    // Failed.
    EXPECT_EQ(server->countInLog(" : échec de la transcription ("), 3);
    QList<ChunkRow> chunks;
    meeting(&chunks);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[1].status, ChunkStatus::Failed);
    EXPECT_EQ(chunks[1].attempts, 3);
    server->stopCommand();
    ASSERT_TRUE(server->waitForExit());
}

// A file that cannot be opened gives an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A second phone or a wrong clock after the meeting ended: a repeat of what it holds is
// answered as before, anything new is refused and logged, and nothing stored changes.
TEST_F(PlenordTest, FinishedMeetingTakesNoNewChunk)
{
    writeSettings();
    auto server = startServer();
    ASSERT_TRUE(server->waitForLog("prêt : "));
    const int port = server->readyPort();
    ASSERT_EQ(postRecord(port).status, 200);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(postChunk(port, i, i == 3, Speech::get().chunk(i)).status, 200);
    // New chunks are refused only once the meeting is finished, so the test must wait for that.
    ASSERT_TRUE(server->waitForLog("terminée (")) << server->log().toStdString();
    const QString chunk2 = QDir(QDir(dataDir).filePath(kReference)).filePath("bloc_0002.ogg");
    // The bytes on disk and the row are kept from before the refused uploads and compared with the
    // state after them.
    const QByteArray audio2 = fileBytes(chunk2);
    const MeetingRow before = meeting();

    EXPECT_EQ(postChunk(port, 2, false, Speech::get().chunk(2)).status, 200) << "a repeat, as the phone retries";
    // The requests are sent while the array is being built, in the order of its rows; the loop
    // below only checks the replies. The first row reuses index 2 with the audio of chunk 1, so it
    // is new content and not a repeat.
    const struct {
        const char* name;
        CurlReply reply;
        QString line;
    } refused[] = {
        {"new audio", postChunk(port, 2, false, Speech::get().chunk(1)), "réunion " + kReference + " : bloc 2 refusé, réunion déjà terminée"},
        {"past the last", postChunk(port, 4, true, Speech::get().chunk(1)), "réunion " + kReference + " : bloc 4 refusé, réunion déjà terminée"},
        {"new record", curlPost(port, kKey, {"reunion=" + kReference, "index=0", "last=false", "participants=Paul"}),
         "réunion " + kReference + " : bloc 0 refusé, réunion déjà terminée"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(r.reply.status, 409) << r.name;
        EXPECT_EQ(r.reply.body, "réunion déjà terminée") << r.name;
        // Exactly one line per refusal, so the accepted repeat of chunk 2 must not have logged
        // one.
        EXPECT_EQ(server->countInLog(r.line), 1) << r.name << "\n" << server->log().toStdString();
    }
    EXPECT_EQ(fileBytes(chunk2), audio2);
    EXPECT_FALSE(QFile::exists(QDir(QDir(dataDir).filePath(kReference)).filePath("bloc_0004.ogg")));
    QList<ChunkRow> chunks;
    const MeetingRow after = meeting(&chunks);
    EXPECT_EQ(after.participants, before.participants);
    // The refused chunk 4 also claimed to be the last, and must not move the end of the meeting.
    EXPECT_EQ(after.lastIndex, 3);
    // An unchanged time shows that neither the repeat nor the refusals wrote to the row.
    EXPECT_EQ(after.updatedAt, before.updatedAt);
    EXPECT_EQ(chunks.size(), 3);
    server->stopCommand();
    ASSERT_TRUE(server->waitForExit());
}

// The phone learns that the file could not be written, not where; the log keeps the path.
TEST_F(PlenordTest, UnwritableChunkIsAnsweredWithoutAServerPath)
{
    writeSettings();
    // A regular file in that place makes the folder impossible to create even for root, whom file
    // permissions would not stop.
    QFile(QDir(dataDir).filePath(kReference)).open(QIODevice::WriteOnly);   // a file where the folder goes
    auto server = startServer();
    ASSERT_TRUE(server->waitForLog("prêt : "));
    const CurlReply reply = postChunk(server->readyPort(), 1, false, Speech::get().chunk(1));
    EXPECT_EQ(reply.status, 500);
    // The body is compared whole, so a path added to it would fail.
    EXPECT_EQ(reply.body, "écriture du fichier impossible");
    EXPECT_TRUE(server->waitForLog("réunion " + kReference + " : bloc 1 non enregistré (écriture du fichier impossible : "
                                   + QDir(dataDir).filePath(kReference + "/bloc_0001.ogg") + ")"))
        << server->log().toStdString();
    server->stopCommand();
    ASSERT_TRUE(server->waitForExit());
}

// A store that opens but cannot be written stops the start with its reason, before "prêt".
TEST_F(PlenordTest, StoreThatCannotBeWrittenStopsTheStart)
{
    // Only the effective user counts here, since that is what the kernel checks for a mount.
    if (geteuid() != 0)
        GTEST_SKIP() << "read-only mounts in a mount namespace need root";
    writeSettings();
    {
        // The database is made with its full schema beforehand, so the start fails on writing and
        // not on a missing file. The scope closes the connection before anything is mounted.
        StoreConnection connection(meetingsDbPath(dataDir), "create");
        ASSERT_TRUE(connection.open());
        ASSERT_TRUE(MeetingStore(connection.database()).migrateSchema());
    }
    // The first case locks the database file alone while its folder stays writable; the second
    // locks the whole data folder.
    const struct {
        QString readOnly;
        QString line;
    } cases[] = {
        {meetingsDbPath(dataDir), "base inaccessible :  attempt to write a readonly database"},
        {dataDir, "base inaccessible : dossier de données non inscriptible : " + dataDir},
    };
    for (const auto& c : cases) {
        ServerProcess server(dataDir, runtime.path());
        // Must come before start(), so that plenord already meets the read-only path when it opens
        // its store.
        server.mountReadOnly(c.readOnly);
        server.start({"--service", dataDir});
        ASSERT_TRUE(server.waitForExit(30000));
        EXPECT_EQ(server.exitCode(), 1);
        // The console is read and not the log, because the log lies in the data folder, which is
        // read-only in the second case.
        EXPECT_TRUE(server.console().contains(c.line)) << server.console().toStdString();
        EXPECT_FALSE(server.console().contains("prêt : ")) << server.console().toStdString();
    }
}

TEST_F(PlenordTest, SecondServerOnTheSameFolderIsRefused)
{
    writeSettings();
    auto first = startServer();
    // The first server must be ready before the second starts, otherwise either of them could get
    // the folder.
    ASSERT_TRUE(first->waitForLog("prêt : "));
    auto second = startServer();
    ASSERT_TRUE(second->waitForExit());
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(second->console().contains("journal impossible à ouvrir : ")) << "the first server holds the log";
    // Checked on the console because the second server could not open the log.
    EXPECT_TRUE(second->console().contains("dossier de données déjà utilisé par un autre serveur : " + dataDir));
    // The first server must have come through unharmed: it still obeys the stop command and ends
    // with 0.
    EXPECT_EQ(first->stopCommand(), 0);
    ASSERT_TRUE(first->waitForExit());
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(PlenordTest, ConsoleModeStopsOnEnterAndOnASignal)
{
    writeSettings();
    {
        // Without --service plenord runs in console mode and reads its standard input.
        auto server = startServer({});
        ASSERT_TRUE(server->waitForLog(" - Entrée pour arrêter"));
        QByteArray out;
        EXPECT_EQ(server->stopCommand(&out), 0) << "the event exists while a console server runs";
        // Here the full 1.5 seconds have to pass without an exit, although the stop command has
        // just succeeded.
        EXPECT_FALSE(server->waitForExit(1500)) << "a console server waits for Enter, not for the event";
        // The newline on standard input is what pressing Enter sends.
        server->raw().write("\n");
        ASSERT_TRUE(server->waitForExit());
        EXPECT_EQ(server->exitCode(), 0);
    }
    auto server = startServer({});
    ASSERT_TRUE(server->waitForLog(" - Entrée pour arrêter"));
    // Both servers write to the log of the same data folder, which still holds the line of the
    // first one. The count is therefore compared with its earlier value.
    const int before = server->countInLog("serveur arrêté");
    server->terminate();
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 0);
    EXPECT_EQ(server->countInLog("serveur arrêté"), before + 1);
}

TEST_F(PlenordTest, ServiceModeStopsOnAnInterrupt)
{
    writeSettings();
    auto server = startServer();
    ASSERT_TRUE(server->waitForLog(" - arrêt : plenord --stop"));
    ::kill(pid_t(server->raw().processId()), SIGINT);
    ASSERT_TRUE(server->waitForExit());
    // A process ended by the default action of SIGINT would not exit normally, so 0 shows that
    // plenord handled the signal and shut down in order.
    EXPECT_EQ(server->exitCode(), 0);
    EXPECT_TRUE(server->log().contains("serveur arrêté"));
    EXPECT_EQ(runPlenord({"--stop"}, runtime.path()), 1) << "once the server is gone the event is gone";
}

TEST_F(PlenordTest, EmptyKeyIsNamedAmongTheSettingsToComplete)
{
    // The other settings are those of a working server, so the empty key alone must stop the
    // start.
    writeSettings("");
    auto server = startServer();
    ASSERT_TRUE(server->waitForExit());
    EXPECT_EQ(server->exitCode(), 1);
    // The classes [^\n] keep the match within one line: the key must be named in the same message
    // as the settings file, not just somewhere in the log.
    EXPECT_TRUE(server->log().contains(QRegularExpression("réglages à compléter dans [^\n]* : [^\n]*server/api_key")))
        << "an empty key would refuse every upload: " << server->log().toStdString();
    EXPECT_FALSE(server->log().contains("prêt : "));
}

} // namespace
