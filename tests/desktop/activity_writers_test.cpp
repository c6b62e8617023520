// The meeting activity fed with the lines that the report worker, the synthesis stage and the
// recording import write themselves, so that the two sides cannot drift apart.
#include "desktop/meeting_activity.h"

#include "common/activity_lines.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "documents/report_content.h"
#include "language/personal_data_masker.h"
#include "pipeline/blocking_queue.h"
#include "pipeline/import_request.h"
#include "pipeline/recording_import.h"
#include "pipeline/report_worker.h"
#include "pipeline/synthesis_stage.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>

namespace {

// Runs the real writers under a LogCapture, replays their lines into a MeetingActivity and checks
// the step states and details that come out. The fixture stores a meeting with one transcribed
// chunk and points the services at ports where nothing answers, so the failures are real ones.
// Tests of the report worker first move the stored meeting to the status from which the worker
// must take it up, then call runReportWorker(). The synthesis stage and the import are called
// directly on the test's thread. The replay comes after the writer has returned or been joined, so
// the activity is fed from one thread.
constexpr StepState Waiting = StepState::Waiting;
constexpr StepState Running = StepState::Running;
constexpr StepState Done = StepState::Done;
constexpr StepState WithoutAi = StepState::WithoutAi;
constexpr StepState Failed = StepState::Failed;

const QString kRef = QStringLiteral("20260312_143005");
// Default end mark for runReportWorker(): once this line appears, the attempt has failed and the
// worker is about to pause, so the lines of that attempt are already captured.
const char kRetryLine[] = "nouvel essai de correction dans 5 min";

class ActivityWritersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.dataDir = dir.path();
        settings.privacy.enabled = false;
        settings.smtp.host = QStringLiteral("127.0.0.1");
        settings.smtp.port = 9;
        // Every service on loopback, where nothing listens.
        for (LlmEndpoint* endpoint :
             {&settings.correction, &settings.correctionFallback, &settings.synthesis, &settings.synthesisFallback}) {
            endpoint->url = QStringLiteral("http://127.0.0.1:9/v1/messages");
            // Far below the 60 s that runReportWorker() waits, so one stuck request cannot use up
            // that time.
            endpoint->transferTimeoutMs = 5000;
        }
        connection = std::make_unique<StoreConnection>(meetingsDbPath(dir.path()), QStringLiteral("writers"));
        ASSERT_TRUE(connection->open());
        ASSERT_TRUE(store().migrateSchema());
        bool inserted = false;
        // The order counts: insertMeeting() fills meetingId and insertChunk() fills chunkId, which
        // the later calls need. With last index 1 and chunk 1 transcribed, no audio is
        // outstanding.
        ASSERT_TRUE(store().insertMeeting(kRef, QStringLiteral("entreprise"), QString(), meetingId, inserted));
        ASSERT_TRUE(store().setLastIndex(meetingId, 1));
        int64_t chunkId = 0;
        ASSERT_TRUE(store().insertChunk(meetingId, 1, QStringLiteral("bloc_0001.ogg"), 10, chunkId, inserted));
        ASSERT_TRUE(store().insertSegment(chunkId, 0, 4000, QStringLiteral("Bonjour à tous, on commence.")));
        ASSERT_TRUE(store().markChunkTranscribed(chunkId, 100));
        // Built by the shared helper and not typed here, so a new wording reaches both sides. This
        // line alone puts Transcription in Running, which the import test relies on.
        activity.onLogLine(QString::fromStdString(ActivityLine::chunkStartLine(meetingId)));
    }

    MeetingStore store() { return MeetingStore(connection->database()); }

    // Reads the row afresh, so it shows earlier store updates. The result is a copy: changing it
    // leaves the database as it was.
    MeetingRow meeting()
    {
        MeetingRow row;
        EXPECT_TRUE(store().meetingById(meetingId, row));
        return row;
    }

    // Runs the real report worker on the meeting until it logs a line that begins with until,
    // then stops it; every line it logged goes to the activity.
    void runReportWorker(const std::string& until = kRetryLine)
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool retrying = false;
        LogCapture capture([&](const std::string& line) {
            // Called on the thread that logs, here the worker's, hence the mutex. rfind() from
            // position 0 is a test for a prefix: the text further along the line does not count.
            if (line.rfind(until, 0) == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                retrying = true;
                ended.notify_all();
            }
        });
        // The queue and the capture are declared before the worker and so outlive it; the worker
        // holds a pointer to the queue and logs until it is joined.
        BlockingQueue queue;
        {
            ReportWorker worker(settings, &queue);
            QString error;
            // An ASSERT in a helper leaves the helper alone: the calling test goes on to its own
            // checks.
            ASSERT_TRUE(worker.loadModels(error)) << error.toStdString();
            worker.start();
            queue.push(meetingId);
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers a line logged before this wait began, when the notification
                // would be missed. The result is not read here, because a timeout shows up as
                // retrying still false after the join.
                ended.wait_for(lock, std::chrono::seconds(60), [&] { return retrying; });
            }
            // The stop request and the closed queue both come before join(), which would otherwise
            // wait for a worker that is pausing before its retry or waiting for the next meeting.
            worker.requestStop();
            queue.close();
            worker.join();
        }
        EXPECT_TRUE(retrying) << "no line beginning with " << until;
        // The worker has been joined, so no more of its lines can arrive during the replay.
        for (const std::string& line : capture.lines())
            activity.onLogLine(QString::fromStdString(line));
    }

    QString writePrompt()
    {
        const QString path = dir.filePath(QStringLiteral("consigne.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Corrige.");
        // The file is closed as the function returns, so the text is on disk before the caller
        // uses the path.
        return path;
    }

    // First member, hence destroyed last: the connection closes its database before the folder
    // goes.
    QTemporaryDir dir;
    AppSettings settings;
    int64_t meetingId = 0;
    std::unique_ptr<StoreConnection> connection;
    MeetingActivity activity;
};

TEST_F(ActivityWritersTest, RawMeetingWithAnUnreadableTemplateEndsWithTheDeliveryFailed)
{
    // The user's template, which the report prefers to the installed one, is not a .docx.
    const QString user = dir.filePath(QStringLiteral("templates/modele_defaut.docx"));
    QDir().mkpath(QFileInfo(user).absolutePath());
    QFile broken(user);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a zip");
    // Closed at once so that the bytes leave the buffer before the worker reads the file.
    broken.close();
    // Without AI, the masking, correction and synthesis steps must end as WithoutAi and not stay
    // Waiting.
    ASSERT_TRUE(store().setUseAi(meetingId, false));
    bool changed = false;
    ASSERT_TRUE(store().transitionMeeting(meetingId, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));

    runReportWorker();

    EXPECT_TRUE(activity.rawText);
    EXPECT_EQ(activity.stepState(ReportStep::Speakers), Done) << "not separated, with its reason";
    EXPECT_FALSE(activity.stepDetail(ReportStep::Speakers).isEmpty());
    EXPECT_EQ(activity.stepState(ReportStep::Masking), WithoutAi);
    EXPECT_EQ(activity.stepState(ReportStep::Correction), WithoutAi);
    EXPECT_EQ(activity.stepState(ReportStep::Synthesis), WithoutAi);
    EXPECT_EQ(activity.stepState(ReportStep::Delivery), Failed)
        << "the unreadable template ends the attempt: the step must not spin during the pause";
    EXPECT_EQ(activity.stepDetail(ReportStep::Delivery), QStringLiteral("modèle Word illisible"));
}

TEST_F(ActivityWritersTest, CorrectionServiceDownFailsTheCorrectionStep)
{
    // The key is set but the address stays the dead one from SetUp(), so the step fails on the
    // connection and not on a missing key.
    settings.correction.apiKey = QStringLiteral("local-test");
    settings.correctionPrompt = writePrompt();
    bool changed = false;
    ASSERT_TRUE(store().transitionMeeting(meetingId, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));
    // The raw document counts as sent already, so Delivery has nothing to report and must still be
    // Waiting at the end.
    ASSERT_TRUE(store().markDeliverySent(meetingId, DeliveryKind::Raw, QStringLiteral("brut.pdf")));

    runReportWorker();

    EXPECT_EQ(activity.stepState(ReportStep::Correction), Failed);
    EXPECT_EQ(activity.stepDetail(ReportStep::Correction), QStringLiteral("nouvel essai plus tard"));
    EXPECT_EQ(activity.stepState(ReportStep::Delivery), Waiting);
}

TEST_F(ActivityWritersTest, ReportThatCannotBeMailedFailsTheDeliveryStep)
{
    bool changed = false;
    // Jumps from Receiving straight to ReportReady, past correction and synthesis, so that sending
    // is what remains.
    ASSERT_TRUE(store().transitionMeeting(meetingId, MeetingStatus::Receiving, MeetingStatus::ReportReady, changed));
    ASSERT_TRUE(store().markDeliverySent(meetingId, DeliveryKind::Raw, QStringLiteral("brut.pdf")));

    // This failure is put off to the next start and not to a timed retry, so the run ends at the
    // meeting's report line instead of the default one.
    runReportWorker(ActivityLine::meetingHead(kRef) + ActivityLine::kReport);

    EXPECT_EQ(activity.stepState(ReportStep::Delivery), Failed);
    // The documents were never made here: nothing was handed to a mail server.
    EXPECT_EQ(activity.stepDetail(ReportStep::Delivery), QStringLiteral("mail non envoyé, nouvel essai au prochain démarrage"));
    EXPECT_FALSE(activity.mailedAt.isValid());
}

TEST_F(ActivityWritersTest, SynthesisStageLines)
{
    LogCapture capture;
    MeetingRow row = meeting();
    // Changed in this copy of the row, which is what the stage receives; the stored meeting is not
    // updated.
    row.useAi = true;
    settings.synthesis.apiKey = QStringLiteral("local-test");
    SynthesisStage stage(settings, "prompt");

    // An unreadable template of the meeting: refused, then the installed one is chosen.
    const QString own = QDir(dir.filePath(kRef)).filePath(QStringLiteral("modele.docx"));
    QDir().mkpath(QFileInfo(own).absolutePath());
    QFile broken(own);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Begins with the zip signature, so a look at the first bytes would accept it; reading the
    // archive is what fails.
    broken.write("PK\x03\x04 not really a zip");
    broken.close();
    QString path;
    QStringList fields;
    QString error;
    stage.chooseTemplate(row, path, fields, error);
    for (const std::string& line : capture.lines())
        activity.onLogLine(QString::fromStdString(line));
    // Without this count, a stage that logged nothing would pass the next check, since Waiting is
    // also the state before any line.
    ASSERT_GE(capture.lines().size(), 2u);
    EXPECT_EQ(activity.stepState(ReportStep::Delivery), Waiting) << "the template is chosen before the synthesis runs";

    // Drops the template lines, so that the first line captured below is the synthesis request.
    capture.clear();
    PersonalDataMasker masker(nullptr, settings.privacy);
    ReportContent content;
    content.paragraphs = {QStringLiteral("Intervenant 1 : bonjour.")};
    // True although the service cannot be reached: a failed synthesis does not stop the report.
    EXPECT_TRUE(stage.run(*connection, row, {}, masker, content));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_GE(lines.size(), 2u) << "the request, then its failure";
    // Fed alone to catch the Running state, which a replay of all the lines would pass over.
    activity.onLogLine(QString::fromStdString(lines.front()));
    EXPECT_EQ(activity.stepState(ReportStep::Synthesis), Running);
    for (size_t i = 1; i < lines.size(); ++i)
        activity.onLogLine(QString::fromStdString(lines.at(i)));
    EXPECT_EQ(activity.stepState(ReportStep::Synthesis), Failed);
    EXPECT_EQ(activity.stepDetail(ReportStep::Synthesis), QStringLiteral("service muet"));
    EXPECT_EQ(activity.stepState(ReportStep::Delivery), Running) << "the synthesis has ended";
}

TEST_F(ActivityWritersTest, ImportedFileNamesAreNotMeetingLines)
{
    LogCapture capture;
    // The name imitates the end of a meeting line, with a block count, and adds markup. An import
    // that logs it must not make the activity believe that a meeting has finished.
    const QString path = dir.filePath(QStringLiteral("réunion <u>x terminée (9 blocs).m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();
    ImportRequest request;
    request.filePath = path;
    request.dataDir = dir.path();
    QString reference;
    QString error;
    ASSERT_FALSE(runImport(nullptr, request, nullptr, &reference, &error));
    const std::vector<std::string> lines = capture.lines();
    // With no line to replay, the checks below would prove nothing.
    ASSERT_FALSE(lines.empty());

    // Created after SetUp() has fed its line, so a signal from that line is not counted.
    QSignalSpy spy(&activity, &MeetingActivity::changed);
    for (const std::string& line : lines)
        activity.onLogLine(QString::fromStdString(line));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(activity.finishedReference.isNull());
    // Still the state left by the chunk line of SetUp().
    EXPECT_EQ(activity.stepState(ReportStep::Transcription), Running);
}

} // namespace
