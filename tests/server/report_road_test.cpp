// A finished meeting to its mailed minutes, as a user meets it: a real plenord, curl as the
// phone, a stand-in OpenAI-compatible service and an aiosmtpd server with implicit TLS on
// 127.0.0.1, the stand-in Whisper and named-entity models. The reports are read back by
// pdftotext and the Word reader, the mails by Python's email package.
#include "server_process.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "documents/docx_reader.h"
#include "fake_llm_service.h"
#include "fixtures/ogg_opus_writer.h"
#include "support/case_table.h"
#include "support/qt_printers.h"
#include "test_mail_server.h"
#include "tools/documents/word_fixture.h"
#include "tool_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const QString kReference = "20250312_143000";
const QString kRecipient = "conseil@mairie.test";

// What the stand-in service answers to the synthesis: the placeholders that the request gave
// for the two people present stand for them, as a real model would write.
FakeReply synthesisReply(const ReceivedRequest& request)
{
    static const QRegularExpression present(QStringLiteral("Personnes présentes : (\\[PERSONNE_\\d+\\]), (\\[PERSONNE_\\d+\\])"));
    const QRegularExpressionMatch people = present.match(QString::fromStdString(request.body));
    const QJsonObject synthesis{
        {"resume", people.captured(1) + " présente le budget de l'année prochaine."},
        {"decisions", QJsonArray{"Le budget est adopté."}},
        {"actions", QJsonArray{QJsonObject{{"qui", people.captured(2)}, {"quoi", "Transmettre le budget au conseil"},
                                           {"echeance", "15 mars"}}}},
        {"points_en_suspens", QJsonArray{"Calendrier des travaux"}},
        {"champs", QJsonObject{{"lieu", "Salle du conseil"}, {"prochaine_reunion", "2 avril"}}}};
    return meetingModelReply(request, synthesis);
}

QString meetingFile(const QString& dataDir, const QString& suffix)
{
    return QDir(QDir(dataDir).filePath(kReference)).filePath(kReference + suffix);
}

class ReportRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates = new TestCertificates;
        chunks = new QTemporaryDir;
        for (int i = 1; i <= 3; ++i) {
            QFile file(chunkPath(i));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray::fromStdString(makeOggOpus(sineWave(220.0 * i, 3))));
        }
    }
    static void TearDownTestSuite()
    {
        delete certificates;
        delete chunks;
    }
    static QString chunkPath(int index) { return chunks->filePath(QString("bloc%1.ogg").arg(index)); }

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the server trusts the test CA through a mount namespace, which needs root";
        ASSERT_TRUE(certificates->ok());
        dataDir = data.path();
        llm.setResponder(synthesisReply);
        ASSERT_TRUE(llm.start());
    }

    // Every service on loopback; masking with the stand-in named-entity model.
    void writeSettings(int mailPort, const QMap<QString, QVariant>& overrides = {})
    {
        QSettings ini(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat);
        const QString url = QString("http://127.0.0.1:%1/v1/chat/completions").arg(llm.port());
        const QString ner = PLENORA_TEST_NER_MODEL_DIR;
        const QMap<QString, QVariant> values{
            {"server/port", 0},
            {"server/api_key", kKey},
            {"models/whisper", PLENORA_TEST_WHISPER_MODEL},
            {"relecture/fournisseur", "openai"},
            {"relecture/url", url},
            {"relecture/api_key", "sk-relecture"},
            {"relecture/model", "relecteur-test"},
            {"synthese/fournisseur", "openai"},
            {"synthese/url", url},
            {"synthese/api_key", "sk-synthese"},
            {"synthese/model", "redacteur-test"},
            {"diarisation/actif", false},
            {"confidentialite/actif", true},
            {"confidentialite/modele", ner + "/ner-test.onnx"},
            {"confidentialite/vocabulaire", ner + "/tokenizer.json"},
            {"confidentialite/categories", ner + "/config.json"},
            {"confidentialite/threads", 1},
            {"smtp/host", "127.0.0.1"},
            {"smtp/port", mailPort},
            {"smtp/user", kTestMailUser},
            {"smtp/password", kTestSettingsPassword},
            {"mail/from", "Plenora <plenora@mairie.test>"},
            {"mail/to", kRecipient},
        };
        for (auto it = values.begin(); it != values.end(); ++it)
            ini.setValue(it.key(), it.value());
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
    }

    std::unique_ptr<ServerProcess> startServer(const QString& program = QStringLiteral(PLENORD_PATH))
    {
        auto server = std::make_unique<ServerProcess>(dataDir, runtime.path(), program);
        server->trustOnly(certificates->caFolder());
        server->start({"--service", dataDir});
        EXPECT_TRUE(server->waitForLog("prêt : écoute sur le port")) << server->log().toStdString();
        return server;
    }

    // The phone's whole meeting: its data, then three chunks, the last one flagged.
    static void postMeeting(int port, const QString& mode = "ia", const QString& templateFile = QString())
    {
        QStringList record{"reunion=" + kReference, "index=0", "last=false", "type=conseil",
                           "consigne=Compte rendu du conseil municipal", "participants=Jean Dupont, Marie Curie",
                           "mode=" + mode};
        if (!templateFile.isEmpty())
            record << "modele=@" + templateFile;
        CurlReply reply = curlPost(port, kKey, record);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        for (int i = 1; i <= 3; ++i) {
            reply = curlPost(port, kKey, {"reunion=" + kReference, "index=" + QString::number(i),
                                          QString("last=") + (i == 3 ? "true" : "false"), "audio=@" + chunkPath(i)});
            ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        }
    }

    // The meeting's state and its delivery rows ("FINAL"/"RAW" to status and attempts).
    struct Stored {
        MeetingStatus status = MeetingStatus::Receiving;
        QMap<QString, QPair<QString, int>> deliveries;
    };
    Stored stored()
    {
        StoreConnection connection(meetingsDbPath(dataDir), "check");
        EXPECT_TRUE(connection.open());
        MeetingRow row;
        Stored result;
        if (MeetingStore(connection.database()).meetingByReference(kReference, row)) {
            result.status = row.status;
            QSqlQuery query(connection.database());
            query.prepare("SELECT kind, status, attempts FROM delivery WHERE meeting_id = ?");
            query.addBindValue(qint64(row.id));
            EXPECT_TRUE(query.exec());
            while (query.next())
                result.deliveries[query.value(0).toString()] = {query.value(1).toString(), query.value(2).toInt()};
        }
        return result;
    }

    // The lines in the given order in the log, each after the one before.
    static void expectInOrder(const QString& log, const QStringList& lines)
    {
        qsizetype from = 0;
        for (const QString& line : lines) {
            const qsizetype at = log.indexOf(line, from);
            EXPECT_GE(at, 0) << "missing, or out of order: " << line.toStdString() << "\n" << log.toStdString();
            if (at >= 0)
                from = at + line.size();
        }
    }

    static inline TestCertificates* certificates = nullptr;
    static inline QTemporaryDir* chunks = nullptr;
    QTemporaryDir data;
    QTemporaryDir runtime;
    QString dataDir;
    FakeLlmService llm;
};

TEST_F(ReportRoadTest, AiMeetingIsMailedAsRawTextThenAsMinutesWithNothingPersonalSent)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    ASSERT_GT(mail.port(), 0);
    writeSettings(mail.port());
    auto server = startServer();
    postMeeting(server->readyPort());
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();

    const QString prefix = "réunion " + kReference + " : ";
    const QString templatePath = QDir(QFileInfo(PLENORD_PATH).absolutePath()).filePath("templates/modele_defaut.docx");
    expectInOrder(server->log(),
                  {"chargement du modèle de détection des noms (données personnelles masquées avant l'IA)...",
                   "correction par relecteur-test (API compatible OpenAI), sans modèle local",
                   "synthèse par redacteur-test (API compatible OpenAI)",
                   "réunion " + kReference + " terminée (3 blocs transcrits, 0 en échec) : production des comptes rendus",
                   prefix + "texte brut envoyé par mail",
                   prefix + "0 donnée(s) personnelle(s) masquée(s) avant l'IA (liste dans le fichier log)",
                   prefix + "correction du texte par relecteur-test...",
                   "texte envoyé à relecteur-test : ",
                   prefix + "0 correction(s), 0 refusée(s), en ",
                   prefix + "modèle " + templatePath + ", champs libres : lieu, prochaine_reunion",
                   prefix + "synthèse par l'IA...",
                   "texte envoyé à redacteur-test : ",
                   prefix + "synthèse faite (1 décision(s), 1 action(s))",
                   prefix + "compte rendu envoyé par mail"});
    EXPECT_TRUE(QRegularExpression("données personnelles masquées pour la synthèse :\n  \\[PERSONNE_\\d+\\] = Jean Dupont\n"
                                   "  \\[PERSONNE_\\d+\\] = Marie Curie")
                    .match(server->log())
                    .hasMatch())
        << server->log().toStdString();

    // Nothing personal left the machine.
    const std::vector<ReceivedRequest> requests = llm.requests();
    ASSERT_GE(requests.size(), 3u);
    for (const ReceivedRequest& request : requests) {
        EXPECT_EQ(request.path, "/v1/chat/completions");
        for (const char* name : {"Dupont", "Curie", "Jean", "Marie"})
            EXPECT_EQ(request.body.find(name), std::string::npos) << name << " in " << request.body;
    }

    // Two mails: the raw text first, then the minutes with both files.
    ASSERT_EQ(mail.messageCount(), 2);
    const ReceivedMail raw = parseMail(mail.message(1));
    ASSERT_EQ(raw.attachments.size(), 1);
    EXPECT_EQ(raw.attachments[0].first, kReference + "_brut.pdf");
    const ReceivedMail minutes = parseMail(mail.message(2));
    ASSERT_EQ(minutes.attachments.size(), 2);
    EXPECT_EQ(minutes.attachments[0].first, kReference + "_compte_rendu.pdf");
    EXPECT_EQ(minutes.attachments[1].first, kReference + "_compte_rendu.docx");
    QFile docxOnDisk(meetingFile(dataDir, "_compte_rendu.docx"));
    ASSERT_TRUE(docxOnDisk.open(QIODevice::ReadOnly));
    EXPECT_EQ(minutes.attachments[1].second, docxOnDisk.readAll()) << "the mailed file is the one in the folder";

    // The placeholders the service wrote came back as the real names in both documents.
    const QString pdf = pdfText(meetingFile(dataDir, "_compte_rendu.pdf"));
    EXPECT_TRUE(pdf.contains("Jean Dupont présente le budget")) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains("Marie Curie")) << pdf.toStdString();
    EXPECT_FALSE(pdf.contains("PERSONNE_")) << pdf.toStdString();
    QStringList paragraphs;
    QString error;
    ASSERT_TRUE(readDocxParagraphs(meetingFile(dataDir, "_compte_rendu.docx"), paragraphs, error));
    const QString word = paragraphs.join('\n');
    for (const char* text : {"Jean Dupont présente le budget de l'année prochaine.", "Lieu : Salle du conseil",
                             "Prochaine réunion : 2 avril", "Le budget est adopté.", "Marie Curie",
                             "Transmettre le budget au conseil", "15 mars", "Calendrier des travaux"})
        EXPECT_TRUE(word.contains(QString::fromUtf8(text))) << text << "\n" << word.toStdString();
    EXPECT_FALSE(word.contains("{{")) << word.toStdString();

    const Stored s = stored();
    EXPECT_EQ(s.status, MeetingStatus::Mailed);
    EXPECT_EQ(s.deliveries.value("RAW").first, "SENT");
    EXPECT_EQ(s.deliveries.value("FINAL").first, "SENT");
}

TEST_F(ReportRoadTest, RawTextMeetingAsksNoServiceAndGetsOnlyTheMinutes)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    auto server = startServer();
    postMeeting(server->readyPort(), "brut");
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();

    const QString prefix = "réunion " + kReference + " : ";
    expectInOrder(server->log(), {prefix + "texte brut demandé, aucune correction",
                                  prefix + "0 correction(s), 0 refusée(s), en ", prefix + "compte rendu envoyé par mail"});
    EXPECT_FALSE(server->log().contains("texte brut envoyé")) << server->log().toStdString();
    EXPECT_TRUE(llm.requests().empty());
    ASSERT_EQ(mail.messageCount(), 1);
    EXPECT_EQ(parseMail(mail.message(1)).attachments.size(), 2);
    const QString pdf = pdfText(meetingFile(dataDir, "_compte_rendu.pdf"));
    EXPECT_TRUE(pdf.contains("Pas de synthèse : texte brut demandé, sans IA en ligne.")) << pdf.toStdString();
    const Stored s = stored();
    EXPECT_EQ(s.status, MeetingStatus::Mailed);
    EXPECT_EQ(s.deliveries.keys(), QStringList{"FINAL"});
}

// A template from the phone that the filler could not read is refused when it is listed: the
// default template makes the minutes.
TEST_F(ReportRoadTest, PhoneTemplateThatCannotBeFilledFallsBackToTheDefault)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    WordDocument broken;
    broken.body = wordParagraph(wordRun("{{resume}} {{client}}"));
    broken.header = QStringLiteral("<w:p><w:r><w:t>Dupont & fils</w:t></w:r></w:p>");
    const QString phoneTemplate = data.filePath("modele_du_telephone.docx");
    ASSERT_TRUE(broken.write(phoneTemplate));
    auto server = startServer();
    postMeeting(server->readyPort(), "ia", phoneTemplate);
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    const QString received = QDir(QDir(dataDir).filePath(kReference)).filePath("modele.docx");
    const QString installed = QDir(QFileInfo(PLENORD_PATH).absolutePath()).filePath("templates/modele_defaut.docx");
    expectInOrder(server->log(), {"réunion " + kReference + " : modèle .docx illisible : " + received
                                      + ", modèle par défaut utilisé",
                                  "réunion " + kReference + " : modèle " + installed + ", champs libres : lieu",
                                  "réunion " + kReference + " : compte rendu envoyé par mail"});
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

// Installed with cmake --install, plenord finds its prompts and its Word template beside itself,
// by the default relative names of plenord.ini.
TEST_F(ReportRoadTest, InstalledServerFindsItsFilesBesideItself)
{
    QTemporaryDir prefix;
    const ToolResult install = runTool("cmake", {"--install", PLENORA_BINARY_DIR, "--prefix", prefix.path()}, 120000);
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    const QString programDir = prefix.filePath("lib/plenora");
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port(), {{"confidentialite/actif", false}});
    QSettings(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat).remove("claude/prompt");
    auto server = startServer(prefix.filePath("bin/plenord"));
    postMeeting(server->readyPort());
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    expectInOrder(server->log(), {"correction par relecteur-test (API compatible OpenAI), sans modèle local",
                                  "synthèse par redacteur-test (API compatible OpenAI)",
                                  " : modèle " + QDir(programDir).filePath("templates/modele_defaut.docx")
                                      + ", champs libres : lieu, prochaine_reunion"});
    QFile prompt(QDir(programDir).filePath("prompts/cleanup_system_claude.txt"));
    ASSERT_TRUE(prompt.open(QIODevice::ReadOnly));
    const QByteArray promptText = prompt.readAll();
    bool sent = false;
    for (const ReceivedRequest& request : llm.requests())
        sent = sent || request.json()["messages"].toArray().at(0).toObject()["content"].toString().toUtf8() == promptText;
    EXPECT_TRUE(sent) << "the installed correction prompt is what the service receives";
}

// The mail server is down: the stop during the pause between two mail tries ends within a
// second; the next start, with the server back, sends each mail once, and a third start none.
TEST_F(ReportRoadTest, MailServerDownIsRetriedAtTheNextStartAndNothingIsSentTwice)
{
    writeSettings(closedLoopbackPort());
    {
        auto server = startServer();
        postMeeting(server->readyPort());
        ASSERT_TRUE(server->waitForLog("nouvel essai dans 20 s", 120000)) << server->log().toStdString();
        QElapsedTimer stopping;
        stopping.start();
        ASSERT_EQ(server->stopCommand(), 0);
        ASSERT_TRUE(server->waitForExit(30000));
        EXPECT_LT(stopping.elapsed(), 5000) << "the mail pause ends on a stop";
        const Stored s = stored();
        EXPECT_EQ(s.status, MeetingStatus::Finalizing);
        EXPECT_EQ(s.deliveries.value("RAW").first, "FAILED");
    }
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    {
        auto server = startServer();
        EXPECT_TRUE(server->log().contains("reprise : 0 bloc(s) à transcrire, 1 réunion(s) à terminer"));
        ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
        EXPECT_EQ(server->countInLog("texte brut envoyé par mail"), 1);
        ASSERT_EQ(server->stopCommand(), 0);
        ASSERT_TRUE(server->waitForExit(30000));
    }
    ASSERT_EQ(mail.messageCount(), 2);
    {
        auto server = startServer();
        EXPECT_TRUE(server->log().contains("reprise : 0 bloc(s) à transcrire, 0 réunion(s) à terminer"));
        ASSERT_EQ(server->stopCommand(), 0);
        ASSERT_TRUE(server->waitForExit(30000));
    }
    EXPECT_EQ(mail.messageCount(), 2);
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

// A meeting longer than the separation's bound (8 hours), left FINALIZING by an earlier run (the
// store as that run left it: its transcript, no audio at hand): the start reports it without
// speakers, reading none of its audio, mails it, and the phone's next meeting follows.
class LongMeetingRestartTest : public ReportRoadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LongMeetingRestartTest, LongMeetingLeftFinalizingIsMailedWithoutSpeakersThenTheNextMeetingFollows)
{
    const bool desktop = QString(GetParam()) == "Plenora";
    const QString longReference = "20250311_090000";
    {
        StoreConnection connection(meetingsDbPath(dataDir), "long_meeting");
        ASSERT_TRUE(connection.open());
        MeetingStore store(connection.database());
        ASSERT_TRUE(store.migrateSchema());
        int64_t id = 0;
        bool inserted = false;
        ASSERT_TRUE(store.insertMeeting(longReference, "autre", "Compte rendu", id, inserted));
        ASSERT_TRUE(store.setUseAi(id, false));
        ASSERT_TRUE(connection.database().transaction());
        for (int index = 1; index <= 961; ++index) {
            int64_t chunkId = 0;
            const QString path = QDir(QDir(dataDir).filePath(longReference)).filePath(QString("bloc_%1.ogg").arg(index, 4, 10, QChar('0')));
            ASSERT_TRUE(store.insertChunk(id, index, path, 1000, chunkId, inserted));
            ASSERT_TRUE(store.markChunkTranscribed(chunkId, 10));
            ASSERT_TRUE(store.insertSegment(chunkId, (index - 1) * 30000, index * 30000 - 500,
                                            QString("Point %1 de l'ordre du jour.").arg(index)));
        }
        ASSERT_TRUE(connection.database().commit());
        ASSERT_TRUE(store.setLastIndex(id, 961));
        bool changed = false;
        ASSERT_TRUE(store.transitionMeeting(id, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));
        ASSERT_TRUE(QDir().mkpath(QDir(dataDir).filePath(longReference)));
    }
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    // The desktop program writes no ready line: it listens on a port chosen here.
    int port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    writeSettings(mail.port(), {{"server/port", desktop ? port : 0},
                                {"diarisation/actif", true},
                                {"diarisation/modele_segmentation", PLENORA_TEST_SEGMENTATION_MODEL},
                                {"diarisation/modele_voix", PLENORA_TEST_EMBEDDING_MODEL}});
    std::unique_ptr<ServerProcess> server;
    if (desktop) {
        server = std::make_unique<ServerProcess>(dataDir, runtime.path(), QStringLiteral(PLENORA_PATH));
        server->trustOnly(certificates->caFolder());
        server->start({"--hidden", dataDir});
    } else {
        server = startServer();
        port = server->readyPort();
    }
    const QString longPrefix = "réunion " + longReference + " : ";
    ASSERT_TRUE(server->waitForLog(longPrefix + "compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    expectInOrder(server->log(), {"reprise : 0 bloc(s) à transcrire, 1 réunion(s) à terminer",
                                  longPrefix + "intervenants non séparés (réunion trop longue : 481 min)",
                                  longPrefix + "compte rendu envoyé par mail"});
    EXPECT_FALSE(server->log().contains(longPrefix + "séparation des intervenants")) << server->log().toStdString();
    const QString pdf = pdfText(QDir(QDir(dataDir).filePath(longReference)).filePath(longReference + "_compte_rendu.pdf"));
    EXPECT_TRUE(pdf.simplified().contains("Point 961 de l'ordre du jour.")) << pdf.right(2000).toStdString();

    postMeeting(port, "brut");
    ASSERT_TRUE(server->waitForLog("réunion " + kReference + " : compte rendu envoyé par mail", 120000))
        << server->log().toStdString();
    EXPECT_TRUE(server->log().contains("réunion " + kReference + " : séparation des intervenants"));
    EXPECT_EQ(mail.messageCount(), 2);
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
    EXPECT_EQ(server->raw().state(), QProcess::Running);
    ASSERT_EQ(server->stopCommand(), 0);
    ASSERT_TRUE(server->waitForExit(30000));
}

INSTANTIATE_TEST_SUITE_P(Programs, LongMeetingRestartTest, ::testing::Values("plenord", "Plenora"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// kill -9 at moments of the report road, then a restart: the minutes arrive and no mail goes
// twice. The synthesis is held back two seconds, so that the kills land where they are meant to.
struct KillCase {
    const char* name;
    const char* killAfter;   // a log line of the first run
    int maxRawMails;         // 2 where the kill may fall between the server's acceptance and its row
};

using case_table::operator<<;

class ReportRoadKillTest : public ReportRoadTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(ReportRoadKillTest, RestartLosesNoReportAndSendsNoMailTwice)
{
    llm.setResponder([](const ReceivedRequest& request) {
        FakeReply reply = synthesisReply(request);
        if (request.body.find("Consigne de rédaction") != std::string::npos)
            reply.delayMs = 2000;
        return reply;
    });
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    {
        auto server = startServer();
        postMeeting(server->readyPort());
        ASSERT_TRUE(server->waitForLog(GetParam().killAfter, 120000)) << server->log().toStdString();
        server->kill();
        EXPECT_FALSE(server->log().contains("compte rendu envoyé par mail")) << "killed too late";
    }
    auto server = startServer();
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    int raw = 0;
    int final = 0;
    for (int i = 1; i <= mail.messageCount(); ++i) {
        const ReceivedMail received = parseMail(mail.message(i));
        raw += received.attachments.size() == 1;
        final += received.attachments.size() == 2;
    }
    EXPECT_GE(raw, 1);
    EXPECT_LE(raw, GetParam().maxRawMails);
    EXPECT_EQ(final, 1);
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ReportRoadKillTest,
    ::testing::Values(KillCase{"at_completion", "production des comptes rendus", 2},
                      KillCase{"after_the_raw_mail", "texte brut envoyé par mail", 1},
                      KillCase{"after_the_correction", "0 correction(s), 0 refusée(s)", 1},
                      KillCase{"during_the_synthesis", "synthèse par l'IA...", 1}),
    rowName);

// Report models that exist but cannot be loaded stop the start with the loader's reason.
TEST_F(ReportRoadTest, UnusableReportModelStopsTheStart)
{
    const QString garbage = data.filePath("abime.bin");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x07'));
    file.close();
    for (const auto& [key, expected] :
         {std::pair<QString, QString>{"models/llama", "chargement du modèle ou de la consigne impossible : " + garbage},
          std::pair<QString, QString>{"confidentialite/modele", "modèle de détection"}}) {
        writeSettings(closedLoopbackPort(), {{key, garbage}, {"models/cleanup_prompt", PLENORD_PATH}});
        ServerProcess server(dataDir, runtime.path());
        server.start({"--service", dataDir});
        ASSERT_TRUE(server.waitForExit(60000)) << server.log().toStdString();
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_TRUE(server.log().contains(expected)) << server.log().toStdString();
        EXPECT_FALSE(server.log().contains("prêt : écoute sur le port")) << server.log().toStdString();
        QSettings(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat).remove(key);
    }
}

} // namespace
