// The meeting activity and the dashboard data fed by a real Pipeline: its log lines as the
// window's sink receives them, and the meetings.db it writes.
#include "desktop/dashboard_data.h"
#include "desktop/meeting_activity.h"

#include "common/log.h"
#include "fixtures/ogg_opus_writer.h"
#include "pipeline/pipeline.h"
#include "pipeline/receiver_fixture.h"
#include "support/qt_printers.h"

#include <QSignalSpy>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Collects the log lines of a running Pipeline and replays them into a MeetingActivity once the
// pipeline has stopped. SetUp prepares the settings and the loopback server before the test builds
// its Pipeline, and installs a sink that appends each line under linesMutex, since lines may
// arrive from other threads. The same run leaves a meeting in the store, which loadDashboardData
// then reads from the data folder. TearDown puts an empty sink back while the fixture still
// exists, because the lambda holds its this pointer.
class PipelineLinesTest : public DataFolderTest {
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        settings.whisperModel = PLENORA_TEST_WHISPER_MODEL;
        serveOnLoopback();
        setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.push_back(QString::fromStdString(line));
        });
    }
    void TearDown() override { setLogSink(LogSink()); }

    std::mutex linesMutex;
    std::vector<QString> lines;
};

TEST_F(PipelineLinesTest, ActivityFollowsAMeetingFromItsServerLines)
{
    static const std::string audio = makeOggOpus(sineWave(330, 2));
    {
        // The block ends the pipeline's life before anything is checked, so the lines and the
        // stored meeting no longer change.
        Pipeline pipeline(settings);
        QString error;
        ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
        ASSERT_EQ(pipeline.submitChunk(record()).outcome, ReceiveOutcome::Stored);
        // Chunks are numbered from 1, and only the third carries the last-chunk flag.
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(pipeline.submitChunk(chunk(i, i == 3, audio)).outcome, ReceiveOutcome::Stored);
        pipeline.stop();
    }
    MeetingRow meeting;
    ASSERT_TRUE(store().meetingByReference("20250101_120000", meeting));

    MeetingActivity activity(nullptr);
    QSignalSpy spy(&activity, &MeetingActivity::changed);
    // The sink is still installed here, so the lock covers both the replay and the count below.
    std::lock_guard<std::mutex> lock(linesMutex);
    for (const QString& line : lines)
        activity.onLogLine(line);

    // The stop may cut the raw-text mail short, and that line counts too.
    const auto rawMailLines = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral(" : texte brut non envoyé ("));
    });
    // One start, three receptions, three transcriptions and one end make 8. With one raw-text mail
    // line in the log, 9 signals are expected.
    EXPECT_EQ(spy.count(), 8 + rawMailLines) << "start, three receptions, three transcriptions, end";
    // The activity's reference is the database id written as text, while finishedReference keeps
    // the meeting's own reference.
    EXPECT_EQ(activity.reference, QString::number(meeting.id));
    EXPECT_EQ(activity.finishedReference, QStringLiteral("20250101_120000"));
    EXPECT_FALSE(activity.live);
    EXPECT_EQ(activity.lastChunkIndex, 3);
    EXPECT_EQ(activity.transcribedCount, 3);
    EXPECT_EQ(activity.stepState(ReportStep::Transcription), StepState::Done);
    EXPECT_EQ(activity.stepDetail(ReportStep::Transcription), QStringLiteral("3 blocs"));
    EXPECT_TRUE(activity.lastChunkAt.isValid());
    EXPECT_TRUE(activity.finishedAt.isValid());

    QList<DashboardMeetingRow> rows;
    DashboardStats stats;
    ASSERT_TRUE(loadDashboardData(dir.path(), 3, rows, stats));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).reference, QStringLiteral("20250101_120000"));
    EXPECT_EQ(rows.at(0).status, MeetingStatus::Finalizing);
    EXPECT_EQ(rows.at(0).minutes, 1);
    EXPECT_EQ(meetingStatusLabel(rows.at(0).status), QStringLiteral("En cours"));
}

} // namespace
