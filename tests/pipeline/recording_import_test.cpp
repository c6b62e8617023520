// Recording import into a Pipeline: chunk counts and lengths, the reference from the file's
// date, the stop flag, refused chunks, unreadable files, and a started server end to end.
#include "pipeline/recording_import.h"

#include "pipeline/ogg_opus.h"
#include "pipeline/pipeline.h"
#include "receiver_fixture.h"
#include "support/log_capture.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

namespace {

// Imports recordings through runImport into a Pipeline and checks the returned reference, the
// error text, the stored rows and the log. The file's modification time is taken as the end of the
// recording, so the reference is this time minus the audio length: 90 seconds gives 14:28:30.
// Except in the last test the pipeline is never started, so accepted chunks stay RECEIVED and can
// be counted. The stop flag is raised by the test itself or by the log capture.
const QDateTime kModified(QDate(2025, 3, 4), QTime(14, 30, 0));

class ImportTest : public DataFolderTest {
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        serveOnLoopback();
    }

    // A copy of a test recording dated kModified.
    QString recording(const QString& name)
    {
        // Works on a copy because the modification time is changed below, and the shared media
        // file must stay as it is.
        const QString path = files.filePath(name);
        EXPECT_TRUE(QFile::copy(QDir(PLENORA_TEST_MEDIA_DIR).filePath(name), path));
        QFile file(path);
        // QFile can set a file time only while the file is open; ReadWrite opens it without
        // truncating the audio.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(kModified, QFileDevice::FileModificationTime));
        return path;
    }

    ImportRequest request(const QString& path) const
    {
        // The type code is not set here; the length test expects the meeting to be stored as
        // "autre".
        ImportRequest request;
        request.filePath = path;
        request.dataDir = settings.dataDir;
        request.participants = "Jean, Marie";
        request.useAi = false;
        return request;
    }

    // Compares the whole line, so a change anywhere in the message fails the test.
    bool logged(const std::string& line) const
    {
        const std::vector<std::string> lines = capture.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Returns -1 when the meeting does not exist, which keeps that case apart from 0, a meeting
    // stored without chunks. Only RECEIVED chunks are counted, so this suits a pipeline that was
    // not started.
    int chunkRows(const QString& reference)
    {
        MeetingRow meeting;
        if (!store().meetingByReference(reference, meeting))
            return -1;
        int count = 0;
        store().countChunks(meeting.id, 1, 100000, ChunkStatus::Received, count);
        return count;
    }

    QTemporaryDir files;
    std::atomic<bool> cancel{false};
    std::string cancelOn;                   // a log text that sets the stop flag
    // Declared after cancel and cancelOn because its callback uses both: it is built last and
    // destroyed first.
    LogCapture capture{[this](const std::string& message) {
        if (!cancelOn.empty() && message.find(cancelOn) != std::string::npos)
            cancel = true;
    }};
};

struct LengthCase {
    const char* name;
    const char* file;
    const char* reference;
    int chunks;
    const char* announce;
    double lastChunkSeconds;
};

using case_table::operator<<;

// 95 seconds make three full chunks and one of 5, and 59 seconds make one full chunk and one of
// 29. The announced minutes are rounded down, hence 1 for 95 seconds and 0 for 59.
const std::vector<LengthCase> kLengthCases = {
    {"ninety_seconds_three_full_chunks", "tone_90s.wav", "20250304_142830", 3, "1 min d'audio, 3 bloc(s)", 30},
    {"ninety_five_seconds_short_last_chunk", "tone_95s.wav", "20250304_142825", 4, "1 min d'audio, 4 bloc(s)", 5},
    {"fifty_nine_seconds_is_zero_minutes", "tone_59s.wav", "20250304_142901", 2, "0 min d'audio, 2 bloc(s)", 29},
};

class ImportLengthTest : public ImportTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ImportLengthTest, CutsThirtySecondChunksAndFlagsTheLast)
{
    const LengthCase& c = GetParam();
    Pipeline pipeline(settings);
    QString reference;
    // A preset text shows that a successful import leaves the error untouched.
    QString error = "inchangé";
    ASSERT_TRUE(runImport(&pipeline, request(recording(c.file)), &cancel, &reference, &error));
    EXPECT_EQ(error, QString("inchangé"));
    EXPECT_EQ(reference, QString(c.reference));
    const std::string name = c.file;
    EXPECT_TRUE(logged("import de " + name + " : décodage..."));
    EXPECT_TRUE(logged("import de " + name + " : " + c.announce + ", réunion " + c.reference));
    EXPECT_TRUE(logged("import de " + name + " : blocs confiés au serveur, transcription en cours"));

    MeetingRow meeting;
    ASSERT_TRUE(store().meetingByReference(reference, meeting));
    EXPECT_EQ(meeting.typeCode, QString("autre"));
    EXPECT_EQ(meeting.participants, QString("Jean, Marie"));
    EXPECT_FALSE(meeting.useAi);
    EXPECT_EQ(meeting.lastIndex, c.chunks);
    EXPECT_EQ(chunkRows(reference), c.chunks);
    for (int i = 1; i <= c.chunks; ++i) {
        QFile chunk(QDir(QDir(settings.dataDir).filePath(reference)).filePath(chunkFileName(i)));
        ASSERT_TRUE(chunk.open(QIODevice::ReadOnly)) << chunk.fileName().toStdString();
        const QByteArray bytes = chunk.readAll();
        std::vector<float> samples;
        std::string decodeError;
        ASSERT_TRUE(decodeOggOpus(bytes.constData(), size_t(bytes.size()), samples, decodeError)) << decodeError;
        const double expected = i == c.chunks ? c.lastChunkSeconds : 30.0;
        // Decoded audio is counted at 48000 samples per second, so the tolerance is 1440 samples:
        // a 5-second chunk may differ from 240000 by that much.
        EXPECT_NEAR(double(samples.size()) / 48000.0, expected, 0.03) << "chunk " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportLengthTest, ::testing::ValuesIn(kLengthCases),
                         rowName);

TEST_F(ImportTest, TakenReferencesMoveOnBySeconds)
{
    ASSERT_TRUE(QDir(settings.dataDir).mkdir("20250304_142825"));
    QFile taken(QDir(settings.dataDir).filePath("20250304_142826"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    // The length is in samples at 16000 per second and is cut to whole seconds: one sample short
    // of 96 seconds still counts as 95, giving 14:28:25. A folder holds that name and a plain file
    // the next, so the result is 14:28:27.
    EXPECT_EQ(importReference(kModified, 95 * 16000 + 15999, settings.dataDir), QString("20250304_142827"));
    EXPECT_EQ(importReference(kModified, 10 * 60 * 16000, settings.dataDir), QString("20250304_142000"));
}

TEST_F(ImportTest, AMeetingKnownOnlyToTheDatabaseDoesNotTakeItsReference)
{
    int64_t id = 0;
    bool inserted = false;
    // Only a row is created, with no folder. A reference is taken when its name exists in the data
    // folder, so the import keeps this one.
    ASSERT_TRUE(store().insertMeeting("20250304_142830", "entreprise", "", id, inserted));
    Pipeline pipeline(settings);
    QString reference;
    QString error;
    ASSERT_TRUE(runImport(&pipeline, request(recording("tone_90s.wav")), &cancel, &reference, &error));
    EXPECT_EQ(reference, QString("20250304_142830"));
}

TEST_F(ImportTest, StopBeforeTheFirstChunkSendsOnlyTheDataRecord)
{
    cancel = true;
    Pipeline pipeline(settings);
    QString reference;
    QString error;
    EXPECT_FALSE(runImport(&pipeline, request(recording("tone_90s.wav")), &cancel, &reference, &error));
    EXPECT_EQ(error, QString("import interrompu par l'arrêt du serveur"));
    EXPECT_EQ(reference, QString("20250304_142830"));
    // Zero rather than -1: the meeting was stored before the flag was looked at for the first
    // chunk.
    EXPECT_EQ(chunkRows(reference), 0);
    EXPECT_TRUE(logged("import de tone_90s.wav : échec (import interrompu par l'arrêt du serveur)"));
}

TEST_F(ImportTest, StopDuringTheLastChunkFailsAlthoughEveryChunkWasAccepted)
{
    // The capture raises the flag when the receiver logs the last chunk, so it is set after the
    // acceptance but before runImport returns. The import must look at the flag once more after
    // its last chunk; the three rows stay stored.
    cancelOn = " : bloc 3 reçu, dernier bloc";
    Pipeline pipeline(settings);
    QString reference;
    QString error;
    EXPECT_FALSE(runImport(&pipeline, request(recording("tone_90s.wav")), &cancel, &reference, &error));
    EXPECT_EQ(error, QString("import interrompu par l'arrêt du serveur"));
    EXPECT_EQ(chunkRows(reference), 3);
}

TEST_F(ImportTest, ARefusedChunkEndsTheImportWithTheReceiversMessage)
{
    // The server's data folder holds a file where the meeting folder should go.
    QFile blocker(QDir(settings.dataDir).filePath("20250304_142830"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTemporaryDir otherDataDir;
    ImportRequest asked = request(recording("tone_90s.wav"));
    // The reference is chosen in this empty folder, where 14:28:30 is free. With the server's own
    // folder the blocking file would be seen and the import would move on to 14:28:31 without any
    // refusal.
    asked.dataDir = otherDataDir.path();
    Pipeline pipeline(settings);
    QString reference;
    QString error;
    EXPECT_FALSE(runImport(&pipeline, asked, &cancel, &reference, &error));
    const QString path = QDir(settings.dataDir).filePath("20250304_142830/bloc_0001.ogg");
    EXPECT_EQ(error, "bloc 1 refusé : écriture du fichier impossible : " + path);
    EXPECT_EQ(reference, QString("20250304_142830"));
    EXPECT_TRUE(logged("import de tone_90s.wav : échec (" + error.toStdString() + ")"));
}

TEST_F(ImportTest, AnUnreadableFileEndsAtOnceWithoutReference)
{
    Pipeline pipeline(settings);
    // A leftover value shows that the import clears the reference when it fails before choosing
    // one.
    QString reference = "ancienne";
    QString error;
    EXPECT_FALSE(runImport(&pipeline, request(recording("texte.mp3")), &cancel, &reference, &error));
    EXPECT_EQ(error, QString("format non reconnu ou fichier sans piste audio"));
    EXPECT_TRUE(reference.isEmpty());
    EXPECT_TRUE(logged("import de texte.mp3 : échec (format non reconnu ou fichier sans piste audio)"));
    QList<MeetingRow> meetings;
    ASSERT_TRUE(store().meetingsByStatus(MeetingStatus::Receiving, meetings));
    EXPECT_TRUE(meetings.isEmpty());
}

#ifdef PLENORA_TEST_WHISPER_MODEL
TEST_F(ImportTest, ARunningServerTranscribesTheImportedMeeting)
{
    settings.whisperModel = PLENORA_TEST_WHISPER_MODEL;
    Pipeline pipeline(settings);
    QString startError;
    ASSERT_TRUE(pipeline.start(startError)) << startError.toStdString();
    QString reference;
    QString error;
    ASSERT_TRUE(runImport(&pipeline, request(recording("tone_35s.wav")), &cancel, &reference, &error))
        << error.toStdString();
    // Waits for the queued chunks, so both parts of the 35 seconds, 30 and 5, are transcribed
    // before the rows are read.
    pipeline.stop();
    QList<ChunkRow> transcribed;
    ASSERT_TRUE(store().chunksByStatus(ChunkStatus::Transcribed, transcribed));
    EXPECT_EQ(transcribed.size(), 2);
    EXPECT_TRUE(logged("réunion " + reference.toStdString()
                       + " terminée (2 blocs transcrits, 0 en échec) : production des comptes rendus"));
}
#endif

} // namespace
