// A Pipeline in this process on the report road: a stand-in OpenAI-compatible service and an
// aiosmtpd server with implicit TLS on 127.0.0.1, trusted through the test CA, the user's
// template copied from the program folder, the log captured.
#pragma once

#include "pipeline/pipeline.h"

#include "common/settings_file.h"
#include "fake_llm_service.h"
#include "fixtures/ogg_opus_writer.h"
#include "receiver_fixture.h"
#include "support/log_capture.h"
#include "test_mail_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QThread>

#include <chrono>

inline const std::string kPrefix = "réunion 20250101_120000 : ";

inline const QJsonObject kSynthesis{{"resume", "Le budget est présenté."},
                             {"decisions", QJsonArray{"Le budget est adopté."}},
                             {"actions", QJsonArray()},
                             {"points_en_suspens", QJsonArray()},
                             {"champs", QJsonObject{{"lieu", "Mairie"}, {"prochaine_réunion", ""}}}};

// A short pause after a failed attempt and between two mail tries.
inline const ReportPauses kShortPauses{std::chrono::milliseconds(200), std::chrono::milliseconds(200)};

class ReportRoadFixture : public DataFolderTest {
protected:
    static void SetUpTestSuite()
    {
        certificates = new TestCertificates;
        // The process trusts the test CA as the system's; the product itself adds nothing.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(certificates->caPath());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    static void TearDownTestSuite() { delete certificates; }

    void SetUp() override
    {
        DataFolderTest::SetUp();
        ASSERT_TRUE(certificates->ok());
        settings.whisperModel = PLENORA_TEST_WHISPER_MODEL;
        serveOnLoopback();
        settings.diarization.enabled = false;
        llm.setResponder([](const ReceivedRequest& request) { return meetingModelReply(request, kSynthesis); });
        ASSERT_TRUE(llm.start());
        settings.correction = llm.endpoint(true);
        settings.synthesis = llm.endpoint(true);
        settings.correctionPrompt = QStringLiteral(PLENORA_SOURCE_DIR "/data/prompts/cleanup_system_claude.txt");
        settings.synthesisPrompt = QStringLiteral(PLENORA_SOURCE_DIR "/data/prompts/synthesis_system.txt");
        settings.smtp.user = kTestMailUser;
        settings.smtp.password = kTestMailPassword;
        settings.smtp.timeoutMs = 3000;
        settings.mailFrom = kTestMailUser;
        settings.mailTo = QStringList{"conseil@mairie.test"};
        // The user's template in the data folder: the installed one is beside the programs only.
        ASSERT_TRUE(QDir().mkpath(dir.filePath("templates")));
        ASSERT_TRUE(QFile::copy(PLENORA_PROGRAM_DIR "/templates/modele_defaut.docx", userTemplatePath(dir.path())));
    }

    void useMailServer(const MailServerProcess& server)
    {
        ASSERT_GT(server.port(), 0);
        settings.smtp.port = server.port();
    }

    // The meeting's data and two chunks, the second flagged last.
    static void postMeeting(Pipeline& pipeline)
    {
        static const std::string audio = makeOggOpus(sineWave(330, 2));
        ASSERT_EQ(pipeline.submitChunk(record("entreprise", true)).outcome, ReceiveOutcome::Stored);
        ASSERT_EQ(pipeline.submitChunk(chunk(1, false, audio)).outcome, ReceiveOutcome::Stored);
        ASSERT_EQ(pipeline.submitChunk(chunk(2, true, audio)).outcome, ReceiveOutcome::Stored);
    }

    // Waits until that many logged lines hold the text; false after the time-out.
    bool waitForLine(const std::string& text, int times = 1, int timeoutMs = 60000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (capture.count(text) < times && !deadline.hasExpired())
            QThread::msleep(20);
        return capture.count(text) >= times;
    }

    std::string logged() const
    {
        std::string all;
        for (const std::string& line : capture.lines())
            all += line + "\n";
        return all;
    }

    MeetingStatus status()
    {
        MeetingRow row;
        EXPECT_TRUE(store().meetingByReference("20250101_120000", row));
        return row.status;
    }

    // kind -> status and attempts of the meeting's delivery rows.
    QMap<QString, QPair<QString, int>> deliveries()
    {
        QMap<QString, QPair<QString, int>> rows;
        QSqlQuery query(connection->database());
        EXPECT_TRUE(query.exec("SELECT kind, status, attempts FROM delivery"));
        while (query.next())
            rows[query.value(0).toString()] = {query.value(1).toString(), query.value(2).toInt()};
        return rows;
    }

    static inline TestCertificates* certificates = nullptr;
    FakeLlmService llm;
    LogCapture capture;
};

