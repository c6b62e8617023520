// The report road of a Pipeline in this process, with the pauses shortened: both dialects of
// the stand-in service and the Claude fallback, failing and garbled services with their four
// attempts, refused mails kept for the next start, and stops during a pause and a mail try.
#include "report_road_fixture.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;

class ReportAttemptsTest : public ReportRoadFixture {};

// The Anthropic dialect as the fallback of an OpenAI-compatible service that fails.
TEST_F(ReportAttemptsTest, ClaudeFallbackCorrectsAndSummarisesWhenTheChosenServiceFails)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    settings.correction.url = settings.synthesis.url = QString("http://127.0.0.1:%1/v1/chat/completions").arg(closedLoopbackPort());
    settings.correctionFallback = llm.endpoint(false);
    settings.synthesisFallback = llm.endpoint(false);
    Pipeline pipeline(settings, kShortPauses);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    postMeeting(pipeline);
    ASSERT_TRUE(waitForLine("compte rendu envoyé par mail")) << logged();
    pipeline.stop();

    const std::string log = logged();
    EXPECT_THAT(log, HasSubstr("Claude en secours si le service choisi ne répond pas"));
    EXPECT_THAT(log, HasSubstr(kPrefix + "correction du texte par mistral-test..."));
    EXPECT_THAT(log, HasSubstr(kPrefix + "correction du texte par Claude (claude-test) (secours)..."));
    EXPECT_THAT(log, HasSubstr(", synthèse par Claude (secours)..."));
    EXPECT_THAT(log, HasSubstr(kPrefix + "synthèse faite (1 décision(s), 0 action(s))"));
    for (const ReceivedRequest& request : llm.requests()) {
        EXPECT_EQ(request.path, "/v1/messages");
        EXPECT_EQ(request.header("x-api-key"), "sk-test-0123456789");
    }
    EXPECT_EQ(status(), MeetingStatus::Mailed);
    EXPECT_EQ(mail.messageCount(), 2);
}

// A service that fails or answers what cannot be read: four attempts with a pause after each
// of the first three, the raw text mailed once before them, and the meeting left FINALIZING.
struct ServiceFailureCase {
    const char* name;
    FakeReply reply;
    const char* errorLine;
};

using case_table::operator<<;

class ServiceFailureTest : public ReportAttemptsTest, public ::testing::WithParamInterface<ServiceFailureCase> {};

TEST_P(ServiceFailureTest, FourAttemptsThenTheMeetingWaitsForTheNextStart)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    const FakeReply reply = GetParam().reply;
    llm.setResponder([reply](const ReceivedRequest&) { return reply; });
    {
        Pipeline pipeline(settings, kShortPauses);
        QString error;
        ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
        postMeeting(pipeline);
        ASSERT_TRUE(waitForLine("terminée (2 blocs transcrits, 0 en échec)")) << logged();
        waitForLine(kPrefix + "correction impossible pour l'instant", 4);
        QThread::msleep(300);   // nothing more comes after the fourth
    }
    EXPECT_EQ(capture.count(kPrefix + "correction impossible pour l'instant"), 4) << logged();
    EXPECT_EQ(capture.count("nouvel essai de correction dans 5 min"), 3) << logged();
    EXPECT_EQ(capture.count(kPrefix + "correction du texte par mistral-test..."), 4);
    EXPECT_GE(capture.count(GetParam().errorLine), 4) << logged();
    EXPECT_EQ(capture.count(kPrefix + "texte brut envoyé par mail"), 1);
    EXPECT_EQ(status(), MeetingStatus::Finalizing);
    EXPECT_EQ(deliveries().keys(), QStringList{"RAW"});
    EXPECT_EQ(mail.messageCount(), 1);

    // The next start tries again, with four new attempts; the raw text is not sent again.
    llm.setResponder([](const ReceivedRequest& request) { return meetingModelReply(request, kSynthesis); });
    capture.clear();
    Pipeline again(settings, kShortPauses);
    QString error;
    ASSERT_TRUE(again.start(error)) << error.toStdString();
    ASSERT_TRUE(waitForLine("compte rendu envoyé par mail")) << logged();
    again.stop();
    EXPECT_EQ(capture.count("texte brut"), 0) << logged();
    EXPECT_EQ(status(), MeetingStatus::Mailed);
    EXPECT_EQ(mail.messageCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Services, ServiceFailureTest,
    ::testing::Values(
        ServiceFailureCase{"errors", FakeReply(503, R"({"error":{"message":"surchargé"}})"), "mistral-test : HTTP 503"},
        ServiceFailureCase{"garbage", FakeReply(200, "<html>pas du JSON</html>"), "réponse de mistral-test illisible : "},
        ServiceFailureCase{"answer_not_an_object", FakeReply(200, openAiAnswer("[1, 2, 3]")),
                           "réponse de mistral-test illisible : "}),
    rowName);

// A mail server that refuses: the documents exist, the meeting waits REPORT_READY with a
// FAILED row, and the next start mails the minutes.
struct RefusedMailCase {
    const char* name;
    QString password;
    QString recipient;
    const char* reason;
};

class RefusedMailTest : public ReportAttemptsTest, public ::testing::WithParamInterface<RefusedMailCase> {};

TEST_P(RefusedMailTest, MinutesWaitReportReadyAndGoAtTheNextStart)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    settings.smtp.password = GetParam().password;
    settings.mailTo = QStringList{GetParam().recipient};
    {
        Pipeline pipeline(settings, kShortPauses);
        QString error;
        ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
        postMeeting(pipeline);
        ASSERT_TRUE(waitForLine(kPrefix + "compte rendu non envoyé (")) << logged();
    }
    const std::string log = logged();
    EXPECT_EQ(capture.count("envoi du mail refusé ("), 4) << log;   // two pauses for each of the two mails
    EXPECT_THAT(log, HasSubstr(kPrefix + "texte brut non envoyé ("));
    EXPECT_THAT(log, HasSubstr(GetParam().reason));
    EXPECT_THAT(log, HasSubstr("), nouvel essai au prochain démarrage"));
    EXPECT_EQ(status(), MeetingStatus::ReportReady);
    const auto rows = deliveries();
    EXPECT_EQ(rows.value("RAW"), qMakePair(QString("FAILED"), 1));
    EXPECT_EQ(rows.value("FINAL"), qMakePair(QString("FAILED"), 1));
    EXPECT_EQ(mail.messageCount(), 0);

    settings.smtp.password = kTestMailPassword;
    settings.mailTo = QStringList{"conseil@mairie.test"};
    capture.clear();
    Pipeline again(settings, kShortPauses);
    QString error;
    ASSERT_TRUE(again.start(error)) << error.toStdString();
    ASSERT_TRUE(waitForLine(kPrefix + "compte rendu envoyé par mail")) << logged();
    again.stop();
    EXPECT_EQ(capture.count(kPrefix + "texte brut envoyé par mail"), 1) << "a RAW row not SENT is tried again";
    EXPECT_EQ(capture.count("correction du texte"), 0) << "a REPORT_READY meeting is only mailed";
    EXPECT_EQ(status(), MeetingStatus::Mailed);
    EXPECT_EQ(deliveries().value("FINAL"), qMakePair(QString("SENT"), 2));
    EXPECT_EQ(mail.messageCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Mails, RefusedMailTest,
    ::testing::Values(RefusedMailCase{"login", "mauvais", "conseil@mairie.test", "réponse 535"},
                      RefusedMailCase{"recipient", kTestMailPassword, "refuse@mairie.test", "550"}),
    rowName);

// Minutes waiting to be mailed whose PDF was removed meanwhile: the line names the file.
TEST_F(ReportAttemptsTest, MissingReportFileIsNamedWhenTheMailCannotGo)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    settings.smtp.password = "mauvais";
    {
        Pipeline pipeline(settings, kShortPauses);
        QString error;
        ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
        postMeeting(pipeline);
        ASSERT_TRUE(waitForLine(kPrefix + "compte rendu non envoyé (")) << logged();
    }
    ASSERT_EQ(status(), MeetingStatus::ReportReady);
    const QString pdf = meetingFilePath(settings.dataDir, "20250101_120000", "_compte_rendu.pdf");
    ASSERT_TRUE(QFile::remove(pdf));
    settings.smtp.password = kTestMailPassword;
    capture.clear();
    Pipeline again(settings, kShortPauses);
    QString error;
    ASSERT_TRUE(again.start(error)) << error.toStdString();
    ASSERT_TRUE(waitForLine(kPrefix + "compte rendu non envoyé (")) << logged();
    again.stop();
    EXPECT_EQ(capture.count(kPrefix + "compte rendu non envoyé (pièce jointe illisible : " + pdf.toStdString()
                            + "), nouvel essai au prochain démarrage"),
              1)
        << logged();
    EXPECT_EQ(status(), MeetingStatus::ReportReady);
}

// A start whose port is taken touches nothing of a stored meeting: no raw-text mail, no
// delivery row; the next start sends each mail once.
TEST_F(ReportAttemptsTest, StartOnABusyPortLeavesTheMeetingToTheNextStart)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    {
        Pipeline unstarted(settings, kShortPauses);
        postMeeting(unstarted);
    }
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    AppSettings busy = settings;
    busy.server.port = taken.serverPort();
    {
        Pipeline pipeline(busy, kShortPauses);
        QString error;
        EXPECT_FALSE(pipeline.start(error));
        EXPECT_EQ(error, QString("impossible d'ouvrir le port %1 (déjà utilisé ?)").arg(taken.serverPort()));
    }
    EXPECT_EQ(status(), MeetingStatus::Receiving);
    EXPECT_TRUE(deliveries().isEmpty());
    EXPECT_EQ(capture.count("texte brut"), 0) << logged();
    EXPECT_EQ(mail.messageCount(), 0);

    {
        Pipeline pipeline(settings, kShortPauses);
        QString error;
        ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
        ASSERT_TRUE(waitForLine("compte rendu envoyé par mail")) << logged();
    }
    EXPECT_EQ(capture.count(kPrefix + "texte brut envoyé par mail"), 1);
    EXPECT_EQ(deliveries().value("RAW"), qMakePair(QString("SENT"), 1));
    EXPECT_EQ(mail.messageCount(), 2);
}

// A stop ends the pause after a failed attempt within a second, even with the product's five
// minutes, and no further attempt is made.
TEST_F(ReportAttemptsTest, StopDuringThePauseEndsItWithinASecond)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    llm.setResponder([](const ReceivedRequest&) { return FakeReply(500, "{}"); });
    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    postMeeting(pipeline);
    ASSERT_TRUE(waitForLine("nouvel essai de correction dans 5 min")) << logged();
    QElapsedTimer stopping;
    stopping.start();
    pipeline.stop();
    EXPECT_LT(stopping.elapsed(), 1500);
    EXPECT_EQ(capture.count(kPrefix + "correction du texte par"), 1);
    EXPECT_EQ(status(), MeetingStatus::Finalizing);
}

// A stop during a mail try ends the exchange at once and makes no further try; the cut try
// counts as no attempt, so the next start sends the mail.
TEST_F(ReportAttemptsTest, StopDuringAMailTryEndsItAndCountsNoAttempt)
{
    MailServerProcess silent("silent", *certificates);
    useMailServer(silent);
    settings.smtp.timeoutMs = 30000;
    Pipeline pipeline(settings);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    postMeeting(pipeline);
    ASSERT_TRUE(waitForLine("production des comptes rendus")) << logged();
    QThread::msleep(300);   // the raw-text mail's first try is waiting for the greeting
    QElapsedTimer stopping;
    stopping.start();
    pipeline.stop();
    EXPECT_LT(stopping.elapsed(), 500);
    EXPECT_EQ(capture.count(kPrefix + "texte brut non envoyé ("), 1) << logged();
    EXPECT_EQ(capture.count(" : arrêt demandé)"), 1) << logged();
    EXPECT_EQ(capture.count("nouvel essai"), 0) << logged();
    EXPECT_EQ(capture.count("correction du texte par"), 0) << logged();
    EXPECT_FALSE(deliveries().contains("RAW"));
    EXPECT_EQ(status(), MeetingStatus::Finalizing);
}

// Masking that fails with a local model at hand: nothing is corrected, nothing is stored, and
// no text leaves for any model, cloud or local.
TEST_F(ReportAttemptsTest, FailedMaskingWithALocalModelCorrectsAndStoresNothing)
{
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    settings.privacy.enabled = true;
    settings.privacy.ner.modelPath = PLENORA_TEST_NER_MODEL_DIR "/ner-test-flat.onnx";   // loads, then fails
    settings.privacy.ner.vocabularyPath = PLENORA_TEST_NER_MODEL_DIR "/tokenizer.json";
    settings.privacy.ner.categoriesPath = PLENORA_TEST_NER_MODEL_DIR "/config.json";
    settings.privacy.ner.threads = 1;
    settings.llamaModel = PLENORA_TEST_LLAMA_MODEL;
    settings.llamaPrompt = QStringLiteral(PLENORA_SOURCE_DIR "/data/prompts/cleanup_system.txt");
    settings.llamaThreads = 2;
    {
        Pipeline pipeline(settings, kShortPauses);
        QString error;
        ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
        postMeeting(pipeline);
        waitForLine(kPrefix + "correction impossible pour l'instant", 4);
    }
    EXPECT_EQ(capture.count(kPrefix + "masquage des données personnelles impossible (modèle de détection : "), 4)
        << logged();
    EXPECT_EQ(capture.count(kPrefix + "correction impossible pour l'instant"), 4) << logged();
    EXPECT_EQ(capture.count("correction du texte par"), 0) << logged();
    EXPECT_EQ(capture.count(" correction(s), "), 0) << logged();
    EXPECT_TRUE(llm.requests().empty());
    QString text;
    bool found = true;
    MeetingRow row;
    ASSERT_TRUE(store().meetingByReference("20250101_120000", row));
    ASSERT_TRUE(store().cleanedTextWindow(row.id, 1, text, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(status(), MeetingStatus::Finalizing);
}

// A store that refuses what the attempt must keep: the reason comes before the retry line.
struct RefusedStoreCase {
    const char* name;
    const char* table;
    const char* line;
};

class RefusedStoreTest : public ReportAttemptsTest, public ::testing::WithParamInterface<RefusedStoreCase> {};

TEST_P(RefusedStoreTest, ReasonIsLoggedBeforeTheRetry)
{
    QSqlQuery query(connection->database());
    ASSERT_TRUE(query.exec(QString("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'disque plein'); END")
                               .arg(GetParam().table)));
    MailServerProcess mail("aiosmtpd", *certificates);
    useMailServer(mail);
    Pipeline pipeline(settings, kShortPauses);
    QString error;
    ASSERT_TRUE(pipeline.start(error)) << error.toStdString();
    postMeeting(pipeline);
    ASSERT_TRUE(waitForLine("nouvel essai de correction dans 5 min")) << logged();
    pipeline.stop();
    const std::string log = logged();
    const size_t reason = log.find(kPrefix + GetParam().line + " (disque plein");
    ASSERT_NE(reason, std::string::npos) << log;
    EXPECT_LT(reason, log.find("nouvel essai de correction dans 5 min")) << log;
    EXPECT_EQ(log.find("()"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedStoreTest,
                         ::testing::Values(RefusedStoreCase{"summary", "report", "synthèse non enregistrée"},
                                           RefusedStoreCase{"corrected_text", "text_window", "texte corrigé non enregistré"}),
                         rowName);

} // namespace
