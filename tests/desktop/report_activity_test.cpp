// The desktop's view of a meeting's whole road: a real Pipeline mails a meeting's raw text and
// its minutes, its lines feed the meeting activity as the window's sink hands them over, and
// the dashboard reads the mailed meeting from meetings.db.
#include "desktop/dashboard_data.h"
#include "desktop/meeting_activity.h"

#include "pipeline/report_road_fixture.h"
#include "support/qt_printers.h"

namespace {

class ReportActivityTest : public ReportRoadFixture {};

TEST_F(ReportActivityTest, EveryStepWalksThroughToTheMailedMinutes)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    MeetingActivity activity(nullptr);
    {
        Pipeline pipeline(settings, kShortPauses);
        QString error;
        ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
        postMeeting(pipeline);
        ASSERT_TRUE(waitForLine("compte rendu envoyé par mail")) << logged();
    }
    for (const std::string& line : capture.lines())
        activity.onLogLine(QString::fromStdString(line));

    EXPECT_EQ(activity.finishedReference, QStringLiteral("20250101_120000"));
    EXPECT_FALSE(activity.live);
    for (ReportStep step : {ReportStep::Transcription, ReportStep::Speakers, ReportStep::Correction, ReportStep::Synthesis,
                     ReportStep::Delivery})
        EXPECT_EQ(activity.stepState(step), StepState::Done)
            << MeetingActivity::stepName(step).toStdString() << " : " << activity.stepDetail(step).toStdString();
    EXPECT_TRUE(activity.mailedAt.isValid());

    QList<DashboardMeetingRow> rows;
    DashboardStats stats;
    ASSERT_TRUE(loadDashboardData(dir.path(), 3, rows, stats));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).status, MeetingStatus::Mailed);
    EXPECT_EQ(mail.messageCount(), 2);
}

} // namespace
