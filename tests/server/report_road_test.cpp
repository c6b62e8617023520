// A finished meeting to its mailed minutes, as a user meets it: a real plenord, curl as the
// phone, a stand-in OpenAI-compatible service and an aiosmtpd server with implicit TLS on
// 127.0.0.1, the stand-in Whisper and named-entity models. The reports are read back by
// pdftotext and the Word reader, the mails by Python's email package.
#include "server_process.h"

#include "bench/process_memory.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "documents/docx_reader.h"
#include "documents/zip_archive.h"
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
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

namespace {

// The same constant goes into plenord.ini as server/api_key and into the curl posts, so the client
// and the server agree without either of them reading the other's copy.
const QString kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// It serves as the form field that names the meeting, the name of its folder under the data
// directory, the prefix of its report files and the key that stored() looks up. A test that uses
// another reference has to build its own paths and cannot use stored() for that meeting.
const QString kReference = "20250312_143000";
const QString kRecipient = "conseil@mairie.test";

// What the stand-in service answers to the synthesis: the placeholders that the request gave
// for the two people present stand for them, as a real model would write.
FakeReply synthesisReply(const ReceivedRequest& request)
{
    // Two placeholders are captured in the order in which the request lists the people: the first
    // goes into the summary as the speaker, the second becomes the person in charge of the action.
    // When nothing matches, as in a request of another kind or with masking off, both captures are
    // empty strings and the reply is still well formed.
    static const QRegularExpression present(QStringLiteral("Personnes présentes : (\\[PERSONNE_\\d+\\]), (\\[PERSONNE_\\d+\\])"));
    const QRegularExpressionMatch people = present.match(QString::fromStdString(request.body));
    const QJsonObject synthesis{
        {"resume", people.captured(1) + " présente le budget de l'année prochaine."},
        {"decisions", QJsonArray{"Le budget est adopté."}},
        {"actions", QJsonArray{QJsonObject{{"qui", people.captured(2)}, {"quoi", "Transmettre le budget au conseil"},
                                           {"echeance", "15 mars"}}}},
        {"points_en_suspens", QJsonArray{"Calendrier des travaux"}},
        {"champs", QJsonObject{{"lieu", "Salle du conseil"}, {"prochaine_réunion", "2 avril"}}}};
    // The request is passed along with the synthesis because one responder serves the whole road:
    // the proper-name and correction requests arrive here too, not only the one that asks for the
    // synthesis.
    return meetingModelReply(request, synthesis);
}

// The reference appears twice in the path, as folder and as file prefix. The suffix carries its
// own underscore and extension: "_brut.pdf" gives
// dataDir/20250312_143000/20250312_143000_brut.pdf.
QString meetingFile(const QString& dataDir, const QString& suffix)
{
    return QDir(QDir(dataDir).filePath(kReference)).filePath(kReference + suffix);
}

// Certificates and audio chunks are made once per suite, while the data folder and the LLM service
// are new for each test. A test starts its mail server first, because writeSettings needs the
// port, then writes the settings, and only then starts the server, which reads them. The derived
// fixtures share the two static pointers; gtest runs suites one after another, so each suite's
// setup assigns them before its tests read them.
class ReportRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates = new TestCertificates;
        chunks = new QTemporaryDir;
        // Indexes start at 1 because index 0 is the meeting's data record. Each chunk is a
        // different tone, 220, 440 and 660 Hz, so the three files differ.
        for (int i = 1; i <= 3; ++i) {
            QFile file(chunkPath(i));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray::fromStdString(makeOggOpus(sineWave(220.0 * i, 3))));
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the chunk files from the disk, so no server or
        // curl process may still need them at this point.
        delete certificates;
        delete chunks;
    }
    // Usable only between SetUpTestSuite and TearDownTestSuite, as it goes through the shared
    // folder. It gives bloc1.ogg to bloc3.ogg for the files that the setup wrote.
    static QString chunkPath(int index) { return chunks->filePath(QString("bloc%1.ogg").arg(index)); }

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the lines below do not run, no service is started, and
        // gtest leaves out the test body as well.
        if (geteuid() != 0)
            GTEST_SKIP() << "the server trusts the test CA through a mount namespace, which needs root";
        ASSERT_TRUE(certificates->ok());
        dataDir = data.path();
        // The responder is in place before the service starts, so no request can come in without
        // one. Tests that need other answers replace it later, before they start their server.
        llm.setResponder(synthesisReply);
        ASSERT_TRUE(llm.start());
    }

    // Every service on loopback; masking with the stand-in named-entity model.
    void writeSettings(int mailPort, const QMap<QString, QVariant>& overrides = {})
    {
        // QSettings opens the file that is there and changes only the keys set below. A second
        // call therefore keeps what an earlier one added: an override such as models/llama stays
        // in the file until it is removed or set again.
        QSettings ini(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat);
        // The port is known only once the service listens, so this relies on SetUp having started
        // it. Correction and synthesis share the address and are told apart in the log by their
        // model names, relecteur-test and redacteur-test.
        const QString url = QString("http://127.0.0.1:%1/v1/chat/completions").arg(llm.port());
        const QString ner = PLENORA_TEST_NER_MODEL_DIR;
        // Port 0 lets the system choose a free port, which readyPort() gives back after the start.
        // Speaker separation is off here and masking is on; the tests that need it otherwise say
        // so through the overrides.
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
        // Written after the defaults, so an override wins over the same key:
        // {"confidentialite/actif", false} replaces the true set just before. A key without a
        // default is simply added.
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            ini.setValue(it.key(), it.value());
        // The reader is another process, so the values have to be on disk before this method
        // returns.
        ini.sync();
    }

    // Returns only once the ready line is in the log, so callers can ask for the port at once. The
    // wait is an EXPECT because gtest's ASSERT cannot be used in a function that returns a value:
    // after a failed start the caller still gets the server object, with the failure recorded and
    // the log printed.
    std::unique_ptr<ServerProcess> startServer(const QString& program = QStringLiteral(PLENORD_PATH))
    {
        auto server = std::make_unique<ServerProcess>(dataDir, runtime.path(), program);
        // The trust has to be set before start(), since it decides how the process is launched:
        // the mail server's certificate comes from the test CA, which the system does not know.
        server->trustOnly(certificates->caFolder());
        server->start({"--service", dataDir});
        EXPECT_TRUE(server->waitForLog("prêt : écoute sur le port")) << server->log().toStdString();
        return server;
    }

    // The phone's whole meeting: its data, then three chunks, the last one flagged.
    static void postMeeting(int port, const QString& mode = "ia", const QString& templateFile = QString())
    {
        // Index 0 with last=false marks the data record, which carries the meeting's description
        // and no audio. Jean Dupont and Marie Curie are the names that the masking checks look for
        // later.
        QStringList record{"reunion=" + kReference, "index=0", "last=false", "type=conseil",
                           "consigne=Compte rendu du conseil municipal", "participants=Jean Dupont, Marie Curie",
                           "mode=" + mode};
        // The "=@" form makes curl send the file's content as an upload instead of the path as
        // text. Without a template the field is left out altogether.
        if (!templateFile.isEmpty())
            record << "modele=@" + templateFile;
        CurlReply reply = curlPost(port, kKey, record);
        // A failed ASSERT leaves only this helper. The calling test goes on and then fails at its
        // next wait for a log line.
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        postAudio(port);
    }

    // The meeting's three audio chunks, the last one flagged.
    static void postAudio(int port, const QString& reference = kReference)
    {
        // Each post waits for its 200 before the next one begins, so the chunks arrive in order
        // and the one with last=true, index 3, comes after the others.
        for (int i = 1; i <= 3; ++i) {
            const CurlReply reply = curlPost(port, kKey, {"reunion=" + reference, "index=" + QString::number(i),
                                                          QString("last=") + (i == 3 ? "true" : "false"),
                                                          "audio=@" + chunkPath(i)});
            ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        }
    }

    // The meeting's state and its delivery rows ("FINAL"/"RAW" to status and attempts).
    struct Stored {
        // These defaults are also what stored() returns when the meeting has no row: status
        // Receiving, no deliveries, nothing kept. A test that expects Mailed then fails on the
        // status.
        MeetingStatus status = MeetingStatus::Receiving;
        QMap<QString, QPair<QString, int>> deliveries;
        bool corrected = false;    // the corrected text is kept
        bool summarised = false;   // the synthesis is kept
    };
    Stored stored()
    {
        // The database file is read directly through a connection of the test's own, also while
        // the server is running, so the checks rest on what was really stored and not on what the
        // log says.
        StoreConnection connection(meetingsDbPath(dataDir), "check");
        EXPECT_TRUE(connection.open());
        MeetingRow row;
        Stored result;
        if (MeetingStore(connection.database()).meetingByReference(kReference, row)) {
            result.status = row.status;
            MeetingStore store(connection.database());
            QString text;
            // Only the two flags matter here. The text is needed as an output argument, is
            // overwritten by the second call and is never read.
            EXPECT_TRUE(store.cleanedTextWindow(row.id, 1, text, result.corrected));
            EXPECT_TRUE(store.loadSummary(row.id, text, result.summarised));
            QSqlQuery query(connection.database());
            // A kind without a row gets no entry in the map, and value() then gives an empty
            // status and 0 attempts. A check such as "not FAILED" therefore also holds when the
            // mail was never tried.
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
        // The search position moves past each hit, so the same piece of log cannot satisfy two
        // entries. A missing entry leaves the position where it was: with A, B, C expected and B
        // absent, B is reported once and C is still looked for after A. Entries are substrings, so
        // a duration at the end of a log line can be left out.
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
    // gtest builds a new fixture object for each test, so the database, settings and reports of
    // one test are never seen by another. Both folders are deleted with the object, after the
    // servers held as locals in the test body are gone.
    QTemporaryDir data;
    QTemporaryDir runtime;
    QString dataDir;
    FakeLlmService llm;
};

// The whole road is checked from five sides: the order of the log, the requests that the service
// received, the mails, the files on disk with their text, and the rows in the store. The wait for
// the last log line comes first, because the other checks read finished results.
TEST_F(ReportRoadTest, AiMeetingIsMailedAsRawTextThenAsMinutesWithNothingPersonalSent)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    ASSERT_GT(mail.port(), 0);
    writeSettings(mail.port());
    auto server = startServer();
    postMeeting(server->readyPort());
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();

    const QString prefix = "réunion " + kReference + " : ";
    // The settings name no template, so the default one is expected in the templates folder beside
    // the program, and the log shows its absolute path.
    const QString templatePath = QDir(QFileInfo(PLENORD_PATH).absolutePath()).filePath("templates/modele_defaut.docx");
    // The raw text must be mailed before the correction starts, so the user has something even if
    // the services fail later. The transcript itself holds no personal data, hence 0 masked; the
    // two participants are masked for the synthesis only, which the next check covers. The entry
    // that ends with "en " stops before the duration, which varies.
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
                   prefix + "modèle " + templatePath + ", champs libres : lieu, prochaine_réunion",
                   prefix + "synthèse par l'IA...",
                   "texte envoyé à redacteur-test : ",
                   prefix + "synthèse faite (1 décision(s), 1 action(s))",
                   prefix + "compte rendu envoyé par mail"});
    // A regular expression is used because the placeholder numbers are not fixed by the test. It
    // does fix the order, Jean Dupont before Marie Curie, and the list must stay in the local log,
    // the one place here where names and placeholders stand side by side.
    EXPECT_TRUE(QRegularExpression("données personnelles masquées pour la synthèse :\n  \\[PERSONNE_\\d+\\] = Jean Dupont\n"
                                   "  \\[PERSONNE_\\d+\\] = Marie Curie")
                    .match(server->log())
                    .hasMatch())
        << server->log().toStdString();

    // Nothing personal left the machine.
    const std::vector<ReceivedRequest> requests = llm.requests();
    // Guards the loop below, which would pass without checking anything if no request had been
    // received.
    ASSERT_GE(requests.size(), 3u);
    for (const ReceivedRequest& request : requests) {
        EXPECT_EQ(request.path, "/v1/chat/completions");
        // First names and surnames are searched separately, so a name that was masked only by half
        // is caught too. The four words are plain ASCII, so JSON escaping of accents cannot hide
        // them in the raw body.
        for (const char* name : {"Dupont", "Curie", "Jean", "Marie"})
            EXPECT_EQ(request.body.find(name), std::string::npos) << name << " in " << request.body;
    }

    // Two mails: the raw text first, then the minutes with both files.
    ASSERT_EQ(mail.messageCount(), 2);
    // Messages are counted from 1, in order of arrival. The number of attachments tells the two
    // kinds apart: one PDF for the raw text, PDF and Word file for the minutes.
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
    // The template field is called prochaine_réunion; its heading is made from that name, with a
    // capital and a space in place of the underscore.
    EXPECT_TRUE(pdf.contains("Prochaine réunion")) << "the free field's heading, accent kept";
    // Every report file is its owner's only, whatever the umask.
    for (const char* suffix : {"_brut.pdf", "_compte_rendu.pdf", "_compte_rendu.docx"}) {
        // The word struct is required: the system header declares a function with the same name,
        // which would otherwise hide the type. The mask 0777 further down drops the file-type
        // bits, so only the permissions are compared.
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(meetingFile(dataDir, suffix)).constData(), &status), 0) << suffix;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << suffix;
    }
    QStringList paragraphs;
    QString error;
    ASSERT_TRUE(readDocxParagraphs(meetingFile(dataDir, "_compte_rendu.docx"), paragraphs, error));
    // Joining with a line break keeps paragraph borders visible to the checks: "Prochaine
    // réunion\n2 avril" demands the value in the paragraph right after its heading, while "Lieu :
    // Salle du conseil" must stand within one paragraph.
    const QString word = paragraphs.join('\n');
    for (const char* text : {"Jean Dupont présente le budget de l'année prochaine.", "Lieu : Salle du conseil",
                             "Prochaine réunion\n2 avril", "Le budget est adopté.", "Marie Curie",
                             "Transmettre le budget au conseil", "15 mars", "Calendrier des travaux"})
        EXPECT_TRUE(word.contains(QString::fromUtf8(text))) << text << "\n" << word.toStdString();
    // An opening pair of braces left in the text would mean a placeholder that the filler did not
    // replace.
    EXPECT_FALSE(word.contains("{{")) << word.toStdString();

    const Stored s = stored();
    EXPECT_EQ(s.status, MeetingStatus::Mailed);
    EXPECT_EQ(s.deliveries.value("RAW").first, "SENT");
    EXPECT_EQ(s.deliveries.value("FINAL").first, "SENT");
}

// Uses the same audio and people as the AI test, with mode "brut". The service is running and
// configured, so an empty request list shows that the mode kept the server from calling it, not
// that there was nothing to call.
TEST_F(ReportRoadTest, RawTextMeetingAsksNoServiceAndGetsOnlyTheMinutes)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    auto server = startServer();
    postMeeting(server->readyPort(), "brut");
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();

    const QString prefix = "réunion " + kReference + " : ";
    // The correction summary is logged even though no correction ran, with zero counts, so the
    // wait for the minutes cannot be replaced by a wait for that line.
    expectInOrder(server->log(), {prefix + "texte brut demandé, aucune correction",
                                  prefix + "0 correction(s), 0 refusée(s), en ", prefix + "compte rendu envoyé par mail"});
    EXPECT_FALSE(server->log().contains("texte brut envoyé")) << server->log().toStdString();
    EXPECT_TRUE(llm.requests().empty());
    ASSERT_EQ(mail.messageCount(), 1);
    // The single mail has to be the minutes, recognised by its two attachments: a separate
    // raw-text mail would carry the same text twice in this mode.
    EXPECT_EQ(parseMail(mail.message(1)).attachments.size(), 2);
    const QString pdf = pdfText(meetingFile(dataDir, "_compte_rendu.pdf"));
    EXPECT_TRUE(pdf.contains("Pas de synthèse : texte brut demandé, sans IA en ligne.")) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains("Annexe : texte intégral")) << pdf.toStdString();
    EXPECT_FALSE(pdf.contains("corrigé")) << "no one corrected the text";
    const Stored s = stored();
    EXPECT_EQ(s.status, MeetingStatus::Mailed);
    // Comparing the complete key list also proves that no RAW row was created, which looking up
    // "FINAL" alone would not show.
    EXPECT_EQ(s.deliveries.keys(), QStringList{"FINAL"});
}

// The phone's template, as the phone sends it.
struct PhoneTemplateCase {
    const char* name;
    // A function pointer, so that a document is built only when its case runs. The inflating one
    // is very large and would otherwise be made when the test program registers its cases.
    WordDocument (*make)();
};

// A header part that the filler could not read.
WordDocument brokenTemplate()
{
    // The bare ampersand makes the header part invalid XML, while the body is well formed and
    // holds usable placeholders. A check of the body alone would accept this template, and the
    // filling would then fail in the middle of the report.
    WordDocument broken;
    broken.body = wordParagraph(wordRun("{{resume}} {{client}}"));
    broken.header = QStringLiteral("<w:p><w:r><w:t>Dupont & fils</w:t></w:r></w:p>");
    return broken;
}

// A few hundred kilobytes of zip that inflate to 100 MB of placeholder paragraphs.
WordDocument inflatingTemplate()
{
    const QString paragraph = wordParagraph(wordRun("{{date}} et {{resume}}"));
    WordDocument document;
    // The size counts UTF-16 characters, so the text takes about 200 MB in the test process. The
    // loop may pass the bound by less than one paragraph, which is why one paragraph is added to
    // the reservation; growing step by step would copy the text again and again.
    document.body.reserve(100 * 1024 * 1024 + paragraph.size());
    while (document.body.size() < 100 * 1024 * 1024)
        document.body += paragraph;
    return document;
}

// The peak resident memory of a process, in megabytes.
qint64 peakMegabytes(qint64 pid)
{
    // VmHWM is the highest resident size since the process started, so a short peak is seen even
    // after the memory was given back. The process must still be running when this is called. The
    // kernel gives kB: 204800 becomes 200.
    QFile status(QString("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    const QRegularExpressionMatch match = QRegularExpression("VmHWM:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    return match.captured(1).toLongLong() / 1024;
}

class PhoneTemplateTest : public ReportRoadTest, public ::testing::WithParamInterface<PhoneTemplateCase> {};

// A template from the phone that the filler could not read, or would take long to, is refused
// when it is listed: the default template makes the minutes, at once.
TEST_P(PhoneTemplateTest, TemplateThatCannotBeFilledFallsBackToTheDefault)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    // The file lies at the root of the data folder, outside the meeting's own folder. The server
    // keeps what it receives as modele.docx in the meeting's folder, and that is the path the log
    // must name.
    const QString phoneTemplate = data.filePath("modele_du_telephone.docx");
    ASSERT_TRUE(GetParam().make().write(phoneTemplate));
    ASSERT_LT(QFileInfo(phoneTemplate).size(), 5 * 1024 * 1024) << "within what the phone may send";
    auto server = startServer();
    QElapsedTimer road;
    road.start();
    postMeeting(server->readyPort(), "ia", phoneTemplate);
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    // The clock covers upload, transcription, both AI steps and the mail. Together with the memory
    // bound below it shows that the template was turned down early and not inflated and processed
    // first.
    EXPECT_LT(road.elapsed(), 15000);
    EXPECT_LT(peakMegabytes(server->raw().processId()), 700);
    const QString received = QDir(QDir(dataDir).filePath(kReference)).filePath("modele.docx");
    const QString installed = QDir(QFileInfo(PLENORD_PATH).absolutePath()).filePath("templates/modele_defaut.docx");
    // The three lines fix the order: refusal of the received file, choice of the installed
    // template, mail. "champs libres : lieu" is only the beginning of the list of free fields, and
    // it comes from the default template, as neither phone template has a field of that name.
    expectInOrder(server->log(), {"réunion " + kReference + " : modèle .docx illisible : " + received
                                      + ", modèle par défaut utilisé",
                                  "réunion " + kReference + " : modèle " + installed + ", champs libres : lieu",
                                  "réunion " + kReference + " : compte rendu envoyé par mail"});
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

INSTANTIATE_TEST_SUITE_P(Templates, PhoneTemplateTest,
                         ::testing::Values(PhoneTemplateCase{"broken_part", brokenTemplate},
                                           PhoneTemplateCase{"inflating_past_its_bound", inflatingTemplate}),
                         rowName);

// Installed with cmake --install, plenord finds its prompts and its Word template beside itself,
// by the default relative names of plenord.ini.
TEST_F(ReportRoadTest, InstalledServerFindsItsFilesBesideItself)
{
    QTemporaryDir prefix;
    // The project is installed into a temporary prefix that disappears with the test. The program
    // is started from bin, while its prompts and templates are expected under lib/plenora.
    const ToolResult install = runTool("cmake", {"--install", PLENORA_BINARY_DIR, "--prefix", prefix.path()}, 120000);
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    const QString programDir = prefix.filePath("lib/plenora");
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port(), {{"confidentialite/actif", false}});
    // The prompt's default relative name is under test, so the settings must not name one.
    QSettings(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat).remove("claude/prompt");
    auto server = startServer(prefix.filePath("bin/plenord"));
    postMeeting(server->readyPort());
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    expectInOrder(server->log(), {"correction par relecteur-test (API compatible OpenAI), sans modèle local",
                                  "synthèse par redacteur-test (API compatible OpenAI)",
                                  " : modèle " + QDir(programDir).filePath("templates/modele_defaut.docx")
                                      + ", champs libres : lieu, prochaine_réunion"});
    QFile prompt(QDir(programDir).filePath("prompts/cleanup_system_claude.txt"));
    ASSERT_TRUE(prompt.open(QIODevice::ReadOnly));
    const QByteArray promptText = prompt.readAll();
    // One matching request is enough, because name and synthesis requests carry other
    // instructions. The first message of each request is compared byte for byte with the installed
    // file; a request without messages gives an empty text and does not match.
    bool sent = false;
    for (const ReceivedRequest& request : llm.requests())
        sent = sent || request.json()["messages"].toArray().at(0).toObject()["content"].toString().toUtf8() == promptText;
    EXPECT_TRUE(sent) << "the installed correction prompt is what the service receives";
}

// The mail server is down: the stop during the pause between two mail tries ends within a
// second; the next start, with the server back, sends each mail once, and a third start none.
TEST_F(ReportRoadTest, MailServerDownIsRetriedAtTheNextStartAndNothingIsSentTwice)
{
    // Nothing listens on this port, so the connection is refused at once and the server comes
    // quickly to its pause between two tries.
    writeSettings(closedLoopbackPort());
    {
        auto server = startServer();
        postMeeting(server->readyPort());
        // The stop is given only once the 20-second pause is announced. An exit within the 5
        // seconds allowed below can then only mean that the pause was cut short.
        ASSERT_TRUE(server->waitForLog("nouvel essai dans 20 s", 120000)) << server->log().toStdString();
        QElapsedTimer stopping;
        stopping.start();
        ASSERT_EQ(server->stopCommand(), 0);
        ASSERT_TRUE(server->waitForExit(30000));
        EXPECT_LT(stopping.elapsed(), 5000) << "the mail pause ends on a stop";
        const Stored s = stored();
        // The meeting stays Finalizing and the failed raw mail keeps its row; these two facts are
        // what the next start works from.
        EXPECT_EQ(s.status, MeetingStatus::Finalizing);
        EXPECT_EQ(s.deliveries.value("RAW").first, "FAILED");
    }
    // The mail server now really runs, on a port of its own, so the settings have to be written
    // again before the second start.
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    {
        auto server = startServer();
        // Read directly after startServer(), so this line has to come before the ready line. All
        // three chunks were transcribed in the first run, hence 0 to transcribe and one meeting to
        // finish.
        EXPECT_TRUE(server->log().contains("reprise : 0 bloc(s) à transcrire, 1 réunion(s) à terminer"));
        ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
        EXPECT_EQ(server->countInLog("texte brut envoyé par mail"), 1);
        ASSERT_EQ(server->stopCommand(), 0);
        ASSERT_TRUE(server->waitForExit(30000));
    }
    // Counted after the process has ended, when no mail can still be on its way: one raw text and
    // one set of minutes.
    ASSERT_EQ(mail.messageCount(), 2);
    {
        auto server = startServer();
        // A delivered meeting must not be picked up again. The unchanged mail count after this
        // third run confirms that the log line tells the truth.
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
    // The parameter is the program's name. The desktop program takes other arguments and gives no
    // port in its log, so it needs its own start below.
    const bool desktop = QString(GetParam()) == "Plenora";
    const QString longReference = "20250311_090000";
    {
        // The store is filled by hand before any server has run, which is why the schema is
        // created here. The block closes the connection before a server opens the same database.
        StoreConnection connection(meetingsDbPath(dataDir), "long_meeting");
        ASSERT_TRUE(connection.open());
        MeetingStore store(connection.database());
        ASSERT_TRUE(store.migrateSchema());
        int64_t id = 0;
        bool inserted = false;
        ASSERT_TRUE(store.insertMeeting(longReference, "autre", "Compte rendu", id, inserted));
        // With AI off for this meeting, no answer of the service plays a part in its minutes.
        ASSERT_TRUE(store.setUseAi(id, false));
        // One transaction for nearly three thousand writes; otherwise SQLite would commit each
        // statement on its own, which is far slower.
        ASSERT_TRUE(connection.database().transaction());
        // Each chunk stands for 30 s. The 960th segment ends at 28,799,500 ms, just under 8 hours;
        // the 961st runs from 28,800,000 to 28,829,500 ms and takes the meeting over the bound,
        // which the log then gives as 481 min.
        for (int index = 1; index <= 961; ++index) {
            int64_t chunkId = 0;
            // Gives bloc_0001.ogg to bloc_0961.ogg. The files are never created: the rows only
            // name them, so any attempt to read the audio would find nothing there.
            const QString path = QDir(QDir(dataDir).filePath(longReference)).filePath(QString("bloc_%1.ogg").arg(index, 4, 10, QChar('0')));
            ASSERT_TRUE(store.insertChunk(id, index, path, 1000, chunkId, inserted));
            ASSERT_TRUE(store.markChunkTranscribed(chunkId, 10));
            ASSERT_TRUE(store.insertSegment(chunkId, (index - 1) * 30000, index * 30000 - 500,
                                            QString("Point %1 de l'ordre du jour.").arg(index)));
        }
        ASSERT_TRUE(connection.database().commit());
        ASSERT_TRUE(store.setLastIndex(id, 961));
        bool changed = false;
        // The change of state names the state it starts from as well as the new one. Finalizing
        // with a known last index and all chunks transcribed is what makes the start count one
        // meeting to finish and no chunk to transcribe.
        ASSERT_TRUE(store.transitionMeeting(id, MeetingStatus::Receiving, MeetingStatus::Finalizing, changed));
        ASSERT_TRUE(QDir().mkpath(QDir(dataDir).filePath(longReference)));
    }
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    // The desktop program writes no ready line: it listens on a port chosen here.
    int port = 0;
    {
        // Listening without a port number lets the system choose a free one. The inner block
        // closes the probe again before the program needs the port.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    // Speaker separation is switched on with both of its models, so the long meeting can be left
    // unseparated only because of its length. The shorter meeting that follows proves that the
    // separation does work with these settings.
    writeSettings(mail.port(), {{"server/port", desktop ? port : 0},
                                {"diarisation/actif", true},
                                {"diarisation/modele_segmentation", PLENORA_TEST_SEGMENTATION_MODEL},
                                {"diarisation/modele_voix", PLENORA_TEST_EMBEDDING_MODEL}});
    std::unique_ptr<ServerProcess> server;
    if (desktop) {
        // The desktop program is started by hand and not waited for, as startServer() would wait
        // for a ready line that it does not write. The wait for the long meeting's mail below is
        // the first sign that it is running.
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
    // Runs of white space are reduced to one space first, since the PDF text may break the
    // sentence over two lines. Finding the last point shows that the transcript was laid out to
    // its end.
    EXPECT_TRUE(pdf.simplified().contains("Point 961 de l'ordre du jour.")) << pdf.right(2000).toStdString();

    postMeeting(port, "brut");
    ASSERT_TRUE(server->waitForLog("réunion " + kReference + " : compte rendu envoyé par mail", 120000))
        << server->log().toStdString();
    // The counterpart of the check on the long meeting: the same process does separate the
    // speakers of a meeting within the bound.
    EXPECT_TRUE(server->log().contains("réunion " + kReference + " : séparation des intervenants"));
    EXPECT_EQ(mail.messageCount(), 2);
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
    // Checked before the stop command, so that an earlier crash is not mistaken for the orderly
    // end that follows.
    EXPECT_EQ(server->raw().state(), QProcess::Running);
    ASSERT_EQ(server->stopCommand(), 0);
    ASSERT_TRUE(server->waitForExit(30000));
}

INSTANTIATE_TEST_SUITE_P(Programs, LongMeetingRestartTest, ::testing::Values("plenord", "Plenora"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// kill -9 at moments of the report road, then a restart: the minutes arrive and no mail goes
// twice. The synthesis is held back two seconds, so that the kills land where they are meant to.
struct KillCase {
    // One moment of the road for each case: the first run is killed as soon as killAfter shows in
    // its log. How many raw mails are tolerated depends on whether the raw mail's row was already
    // written by then.
    const char* name;
    const char* killAfter;   // a log line of the first run
    int maxRawMails;         // 2 where the kill may fall between the server's acceptance and its row
};

using case_table::operator<<;

class ReportRoadKillTest : public ReportRoadTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(ReportRoadKillTest, RestartLosesNoReportAndSendsNoMailTwice)
{
    // The synthesis request is recognised by a phrase in its body, and only that one is delayed.
    // The two seconds keep the minutes from being mailed between the log line and the kill, which
    // the check after the kill confirms.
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
    // The mail server and the settings are those of the first run, so mails sent before and after
    // the kill are counted together.
    auto server = startServer();
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    int raw = 0;
    int final = 0;
    for (int i = 1; i <= mail.messageCount(); ++i) {
        const ReceivedMail received = parseMail(mail.message(i));
        // A comparison adds 1 or 0. One attachment means the raw text, two mean the minutes.
        raw += received.attachments.size() == 1;
        final += received.attachments.size() == 2;
    }
    // At least one raw mail is due even when the kill came before it was sent, because the restart
    // must make up for it. The minutes must arrive exactly once in each case.
    EXPECT_GE(raw, 1);
    EXPECT_LE(raw, GetParam().maxRawMails);
    EXPECT_EQ(final, 1);
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

// The first line is logged just before the raw mail goes out, so the kill may fall after the
// server accepted it and before its row is written: up to 2 raw mails. In the other three cases
// the raw mail is already logged as sent, so a second one would be an error.
INSTANTIATE_TEST_SUITE_P(
    Moments, ReportRoadKillTest,
    ::testing::Values(KillCase{"at_completion", "production des comptes rendus", 2},
                      KillCase{"after_the_raw_mail", "texte brut envoyé par mail", 1},
                      KillCase{"after_the_correction", "0 correction(s), 0 refusée(s)", 1},
                      KillCase{"during_the_synthesis", "synthèse par l'IA...", 1}),
    rowName);

// The code points of a text that no reader sees: controls (but tab, line ends and the form feed
// that pdftotext puts between pages) and direction characters.
QString invisibleIn(const QString& text)
{
    // Returns an empty string for a text without such characters, else their codes, so that a
    // failed check can print what it found. U+0007 after a word gives "U+0007 ".
    QString found;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The first range leaves out tab, line ends and form feed. The second covers DEL and the
        // C1 controls, such as U+0085 and U+009B, which a test for values below 0x20 alone would
        // miss.
        const bool control = (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || (u >= 0x7F && u <= 0x9F);
        // Covers the single direction marks, the embeddings and overrides from U+202A to U+202E,
        // and the isolates from U+2066 to U+2069. They all fit in one UTF-16 unit, so looking at
        // single units is enough.
        const bool direction = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069);
        if (control || direction)
            found += QStringLiteral("U+%1 ").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    return found;
}

// Controls and direction overrides from the phone, the synthesis and the proposed corrections:
// every correction carrying one is refused, and the documents hold none of them.
TEST_F(ReportRoadTest, InvisibleCharactersNeverReachTheMinutes)
{
    llm.setResponder([](const ReceivedRequest& request) {
        const QString body = QString::fromStdString(request.body);
        // Correction requests contain the quoted key "corrections" and get hostile proposals; any
        // other request gets the synthesis below.
        if (body.contains("\"corrections\"")) {
            const QString message = request.json()["messages"].toArray().last().toObject()["content"].toString();
            // Only the text after the heading is searched, so the word to correct comes from the
            // transcript and not from the instructions before it.
            const QString batch = message.mid(message.indexOf("Texte à vérifier :"));
            static const QRegularExpression word(QStringLiteral("\\b\\p{L}{4,}\\b"));
            // The heading "Texte à vérifier :" is 18 characters long, so a search from 20 cannot
            // pick one of its own words. A batch without a word of four letters falls back to
            // "budget".
            QString w = word.match(batch, 20).captured(0);
            if (w.isEmpty())
                w = "budget";
            QJsonArray corrections;
            // Five proposals that change nothing visible: an override after the word, a mark
            // before it, a bell inside it, isolates around it and a C1 control after it. For
            // "budget" the third one is "bu", U+0007, "dget". Each differs from the original only
            // by what must be refused.
            for (const QString& hidden : {w + QChar(0x202E), QChar(0x200F) + w, w.left(2) + QChar(7) + w.mid(2),
                                          QChar(0x2066) + w + QChar(0x2069), w + QChar(0x9B)})
                corrections.append(QJsonObject{{"avant", w}, {"apres", hidden}});
            return FakeReply(200, openAiAnswer(compactJson(QJsonObject{{"corrections", corrections}}), 12));
        }
        // Each kind of field carries a hidden character, including a null and an escape, because
        // each takes its own way into the documents. The visible words around them must survive,
        // as the checks at the end demand.
        const QJsonObject synthesis{
            {"resume", QString("Le budget ") + QChar(0x202E) + "est adopté."},
            {"decisions", QJsonArray{QString("Vote") + QChar(0) + " à main levée" + QChar(0x200F)}},
            {"actions", QJsonArray{QJsonObject{{"qui", QString("Le ") + QChar(0x2067) + "trésorier" + QChar(0x2069)},
                                               {"quoi", QString("Transmettre") + QChar(0x1B) + " le budget"},
                                               {"echeance", "15 mars"}}}},
            {"points_en_suspens", QJsonArray{QString("Calendrier") + QChar(0x85) + " des travaux"}},
            {"champs", QJsonObject{{"lieu", QString("Salle ") + QChar(0x202D) + "du conseil"}, {"prochaine_reunion", "2 avril"}}}};
        return meetingModelReply(request, synthesis);
    });
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port(), {{"confidentialite/actif", false}});
    auto server = startServer();
    const int port = server->readyPort();
    // postMeeting() has fixed participants, so the data record is posted by hand here, with an
    // override inside one name and a bell after the other.
    const QString participants = QString("participants=Jean ") + QChar(0x202E) + "Dupont, Marie Curie" + QChar(7);
    ASSERT_EQ(curlPost(port, kKey, {"reunion=" + kReference, "index=0", "last=false", "type=entreprise",
                                    "consigne=Compte rendu", participants})
                  .status,
              200);
    postAudio(port);
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    // At least one refusal for each of the five proposals; further batches or tries only add to
    // it.
    EXPECT_GE(server->countInLog("caractère invisible ou de contrôle ajouté"), 5) << server->log().toStdString();
    EXPECT_GE(server->countInLog("<U+202E> » : caractère invisible ou de contrôle ajouté"), 1) << "named, not shown";
    // A log line that reports such a character must not contain it, or the log itself would be
    // displayed wrongly. This is why the code is written out as <U+202E>.
    for (const QString& line : server->log().split('\n')) {
        if (line.contains("caractère invisible"))
            EXPECT_EQ(invisibleIn(line), "") << line.toStdString();
    }
    EXPECT_TRUE(server->log().contains(" : 0 correction(s), ")) << server->log().toStdString();

    for (const char* suffix : {"_brut.pdf", "_compte_rendu.pdf"}) {
        const QString pdf = pdfText(meetingFile(dataDir, suffix));
        EXPECT_EQ(invisibleIn(pdf), "") << suffix;
    }
    const QString pdf = pdfText(meetingFile(dataDir, "_compte_rendu.pdf"));
    for (const char* text : {"Personnes présentes : Jean Dupont, Marie Curie", "Le budget est adopté.", "Vote à main levée",
                             "Le trésorier", "Transmettre le budget", "Calendrier des travaux", "Salle du conseil"})
        EXPECT_TRUE(pdf.contains(QString::fromUtf8(text))) << text << "\n" << pdf.toStdString();

    // The XML is taken straight from the archive and not through the Word reader, so nothing can
    // be filtered out on the way to the check.
    ZipEntries entries;
    QString error;
    ASSERT_TRUE(readZipEntries(meetingFile(dataDir, "_compte_rendu.docx"), entries, error)) << error.toStdString();
    QString documentXml;
    // If the entry were missing, the text would stay empty and the check for invisible characters
    // would pass; the searches for visible text below would then fail.
    for (const auto& entry : entries) {
        if (entry.first == "word/document.xml")
            documentXml = QString::fromUtf8(entry.second);
    }
    EXPECT_EQ(invisibleIn(documentXml), "");
    for (const char* text : {"Jean Dupont, Marie Curie", "Le budget est adopté.", "Vote à main levée", "Le trésorier",
                             "Calendrier des travaux", "Salle du conseil"})
        EXPECT_TRUE(documentXml.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

// A synthesis of megabyte-long words counts as failed and is not kept: the minutes go out at
// once with the note, and nothing is left to block the meeting at the next start.
TEST_F(ReportRoadTest, SynthesisPastAPageFailsAndTheMinutesStillGo)
{
    // About 2.5 MB in all: an answer that the size bound of the request lets through.
    const QString huge(1 << 20, QLatin1Char('x'));
    // One text of 1,048,576 characters and three of 524,288 make the 2.5 MB, which is under the 4
    // MB limit on an answer. The refusal therefore has to come from the length of a field and not
    // from the size of the reply.
    const QString half(1 << 19, QLatin1Char('x'));
    llm.setResponder([huge, half](const ReceivedRequest& request) {
        return meetingModelReply(request, QJsonObject{{"resume", huge},
                                                      {"decisions", QJsonArray{half}},
                                                      {"actions", QJsonArray{QJsonObject{{"qui", half}, {"quoi", half}, {"echeance", "demain"}}}},
                                                      {"points_en_suspens", QJsonArray()}});
    });
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port(), {{"confidentialite/actif", false}});
    auto server = startServer();
    postMeeting(server->readyPort());
    ASSERT_TRUE(server->waitForLog("synthèse par l'IA...", 120000)) << server->log().toStdString();
    // The clock starts when the synthesis is announced, so transcription and correction do not
    // count, but receiving, checking and laying out do.
    QElapsedTimer laidOut;
    laidOut.start();
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 60000)) << server->log().toStdString();
    EXPECT_LT(laidOut.elapsed(), 20000) << "from the answer to the mailed minutes";
    // 1048576 is the exact length of the summary sent, and 6000 is the limit for that field. The
    // message names the field, so the reason can be found without the answer itself.
    EXPECT_TRUE(server->log().contains("synthèse impossible (réponse trop longue pour le compte rendu (« resume » : 1048576 "
                                       "caractères, 6000 au plus))"))
        << server->log().toStdString();
    EXPECT_TRUE(pdfText(meetingFile(dataDir, "_compte_rendu.pdf")).contains("Synthèse indisponible : le service n'a pas répondu."));

    StoreConnection connection(meetingsDbPath(dataDir), "summary");
    ASSERT_TRUE(connection.open());
    QSqlQuery query(connection.database());
    // The query runs over the whole table, which holds this one meeting. A kept synthesis would be
    // used again at the next attempt and bring the same failure back.
    ASSERT_TRUE(query.exec("SELECT COUNT(*) FROM report WHERE summary_json <> ''"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0) << "nothing cached for the next attempt";
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

// The longest texts the phone may send: people present and an instruction of 8,192 bytes, as
// one unbroken word or as thousands of short names to mask. The minutes go out in seconds.
TEST_F(ReportRoadTest, LongestPhoneTextsAreLaidOutInSeconds)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    QString names;
    // Names such as "Aa, Ba, ... Za, Ab" take 4 bytes each with their separator. The loop ends at
    // 8,188 bytes, 2,047 names; as there are 676 different pairs of letters, the names repeat. The
    // size is measured in UTF-8 because the limit counts bytes.
    for (int i = 0; names.toUtf8().size() + 6 <= 8192; ++i)
        names += QString("%1%2, ").arg(QChar(char16_t(u'A' + i % 26))).arg(QChar(char16_t(u'a' + i / 26 % 26)));
    const struct {
        QString reference;
        QString participants;
    } meetings[] = {{"20250312_150000", QString(8192, QLatin1Char('x'))}, {"20250312_160000", names}};
    auto server = startServer();
    const int port = server->readyPort();
    // Both meetings go through the same server one after the other, each with its own clock and
    // its own reference in the awaited line, so the mail of the first cannot end the wait for the
    // second.
    for (const auto& meeting : meetings) {
        QElapsedTimer road;
        road.start();
        ASSERT_EQ(curlPost(port, kKey, {"reunion=" + meeting.reference, "index=0", "last=false",
                                        "participants=" + meeting.participants, "consigne=" + QString(8192, QLatin1Char('y'))})
                      .status,
                  200);
        postAudio(port, meeting.reference);
        ASSERT_TRUE(server->waitForLog("réunion " + meeting.reference + " : compte rendu envoyé par mail", 60000))
            << server->log().toStdString();
        EXPECT_LT(road.elapsed(), 20000);
        const QString pdf = pdfText(QDir(QDir(dataDir).filePath(meeting.reference)).filePath(meeting.reference + "_compte_rendu.pdf"));
        // Only the first 50 characters are searched, because the full text is broken over many
        // lines in the PDF.
        EXPECT_TRUE(pdf.contains(meeting.participants.left(50))) << pdf.left(2000).toStdString();
    }
}

// The phone asked for raw text, but its data record was refused: the audio chunks alone make a
// meeting that sends nothing to any service.
TEST_F(ReportRoadTest, MeetingWithoutItsDataRecordSendsNothingOut)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    auto server = startServer();
    const int port = server->readyPort();
    // 9,000 characters of participants exceed the limit of 8,192 bytes, so the whole record is
    // refused, and mode=brut is lost with it.
    const CurlReply refused = curlPost(port, kKey, {"reunion=" + kReference, "index=0", "last=false", "mode=brut",
                                                    "participants=" + QString(9000, QLatin1Char('a'))});
    ASSERT_EQ(refused.status, 400) << refused.body.toStdString();
    // The first chunk has to create the meeting, since no data record did. With no mode known, the
    // meeting must be treated as raw text, the choice that sends nothing out.
    postAudio(port);
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 120000)) << server->log().toStdString();
    EXPECT_TRUE(server->log().contains("réunion " + kReference + " : texte brut demandé, aucune correction"));
    EXPECT_TRUE(llm.requests().empty()) << "nothing of the meeting left the PC";
    EXPECT_EQ(mail.messageCount(), 1) << "no raw-text mail before the minutes either";
}

// Report models that exist but cannot be loaded stop the start with the loader's reason.
TEST_F(ReportRoadTest, UnusableReportModelStopsTheStart)
{
    // The file exists and can be read, but its 4,096 equal bytes are no model. The start therefore
    // has to fail while loading and not while looking for the file.
    const QString garbage = data.filePath("abime.bin");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x07'));
    file.close();
    for (const auto& [key, expected] :
         {std::pair<QString, QString>{"models/llama", "chargement du modèle ou de la consigne impossible : " + garbage},
          std::pair<QString, QString>{"confidentialite/modele", "modèle de détection"}}) {
        // The prompt setting names a file that exists, so a missing prompt cannot be what stops
        // the start. No mail is expected, so the mail port may be a closed one.
        writeSettings(closedLoopbackPort(), {{key, garbage}, {"models/cleanup_prompt", PLENORD_PATH}});
        // Made directly and not with startServer(), which would count the missing ready line as a
        // failure. The process has to end by itself, with exit code 1.
        ServerProcess server(dataDir, runtime.path());
        server.start({"--service", dataDir});
        ASSERT_TRUE(server.waitForExit(60000)) << server.log().toStdString();
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_TRUE(server.log().contains(expected)) << server.log().toStdString();
        EXPECT_FALSE(server.log().contains("prêt : écoute sur le port")) << server.log().toStdString();
        // writeSettings() keeps keys that it does not set, so the bad model of the first round
        // would otherwise also stop the second one and hide the reason under test.
        QSettings(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat).remove(key);
    }
}

// --- Stops, bounds and the record of a delivered mail ----------------------------------

// How a stand-in misbehaves, on the requests a body part picks out, and how the stop comes.
struct StopCase {
    // Each case combines one kind of slowness with one way to stop. The request text selects which
    // requests are slowed; the rest get normal answers, so the road reaches the step under test.
    const char* name;
    const char* request;    // a text of the request's body: "\"noms\"" for the proper names
    int delayMs;            // held back this long
    int trickleMs;          // or the answer a byte at a time
    const char* mailMode;   // or the mail server misbehaves ("" for aiosmtpd)
    const char* pendingAfter;   // a log line once the exchange is pending
    bool byTerminate;       // SIGTERM, else plenord --stop
    bool corrected;         // the corrected text was kept before the stop
    bool localModel = false;  // the local model corrects, with no cloud correction
};

class ReportRoadStopTest : public ReportRoadTest, public ::testing::WithParamInterface<StopCase> {};

// The process ends within two seconds of the stop whatever the service does; what the cut
// request or mail would have made is not kept, nothing counts as an attempt, no retry is
// announced, and the next start with sound services mails the minutes.
TEST_P(ReportRoadStopTest, StopIsPromptAndTheNextStartFinishes)
{
    const StopCase& c = GetParam();
    llm.setResponder([c](const ReceivedRequest& request) {
        FakeReply reply = synthesisReply(request);
        // An empty request text is found in any body. The cases that use it have both delays at 0,
        // so their replies stay as they are.
        if (request.body.find(c.request) != std::string::npos) {
            reply.delayMs = c.delayMs;
            reply.trickleMs = c.trickleMs;
        }
        return reply;
    });
    {
        MailServerProcess mail(*c.mailMode ? c.mailMode : "aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
        QMap<QString, QVariant> local;
        // An empty correction key takes the cloud correction away and leaves the step to the local
        // model, whose long answer is still being generated when the stop comes.
        if (c.localModel)
            local = {{"models/llama", PLENORA_TEST_LLAMA_MODEL_LONG_ANSWER}, {"models/llama_threads", 2},
                     {"models/cleanup_prompt", PLENORA_SOURCE_DIR "/data/prompts/cleanup_system.txt"},
                     {"relecture/api_key", ""}};
        writeSettings(mail.port(), local);
        auto server = startServer();
        postMeeting(server->readyPort());
        ASSERT_TRUE(server->waitForLog(c.pendingAfter, 60000)) << server->log().toStdString();
        // The log line is written as the exchange begins; half a second more makes sure that it is
        // really under way. The requests are counted after this pause, so one more at the end must
        // have started after the stop.
        QThread::msleep(500);
        const size_t requests = llm.requests().size();
        QElapsedTimer stopping;
        stopping.start();
        if (c.byTerminate)
            server->terminate();
        else
            ASSERT_EQ(server->stopCommand(), 0);
        ASSERT_TRUE(server->waitForExit(30000));
        EXPECT_LT(stopping.elapsed(), 2000) << server->log().toStdString();
        EXPECT_EQ(server->exitCode(), 0);
        EXPECT_EQ(llm.requests().size(), requests) << "a request started after the stop";
        EXPECT_FALSE(server->log().contains("nouvel essai")) << server->log().toStdString();
        const Stored s = stored();
        // The meeting remains to be finished. The corrected text is kept only where the correction
        // had ended before the stop, and an interrupted synthesis leaves nothing behind.
        EXPECT_EQ(s.status, MeetingStatus::Finalizing);
        EXPECT_EQ(s.corrected, c.corrected);
        EXPECT_FALSE(s.summarised);
        EXPECT_NE(s.deliveries.value("RAW").first, "FAILED");
        // With a misbehaving mail server the raw mail was cut off, and that must not count as an
        // attempt: 0. In the other cases it was delivered before the AI steps began: 1.
        EXPECT_EQ(s.deliveries.value("RAW").second, *c.mailMode ? 0 : 1);
    }
    llm.setResponder(synthesisReply);
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    // This gives the new mail port and puts the correction key back where a case had emptied it.
    // The keys of the local model stay in the file, as they have no default to replace them.
    writeSettings(mail.port());
    auto server = startServer();
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 60000)) << server->log().toStdString();
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
}

// 600000 ms is ten minutes and 1000 ms is the wait for each byte, both far beyond the two seconds
// allowed for the stop. Only the synthesis case expects a corrected text, because there the
// correction was complete when the stop came.
INSTANTIATE_TEST_SUITE_P(
    Services, ReportRoadStopTest,
    ::testing::Values(
        StopCase{"proper_names_never_answered", "\"noms\"", 600000, 0, "", "texte envoyé à relecteur-test", false, false},
        StopCase{"correction_trickles_a_byte_a_second", "\"corrections\"", 0, 1000, "", "texte envoyé à relecteur-test",
                 true, false},
        StopCase{"synthesis_answered_after_ten_minutes", "Consigne de rédaction", 600000, 0, "",
                 "texte envoyé à redacteur-test", true, true},
        StopCase{"mail_server_trickles_its_greeting", "", 0, 0, "trickle-greeting", "production des comptes rendus",
                 false, false},
        StopCase{"local_model_generating", "", 0, 0, "", "correction du texte par le modèle local...", true, false,
                 true}),
    rowName);

// Answers of hundreds of megabytes are refused at the first bytes past the bound, each with
// its line, and the server's memory does not grow with them; the minutes still go out.
TEST_F(ReportRoadTest, HugeAnswersAreRefusedUnreadWithTheirLines)
{
    llm.setResponder([](const ReceivedRequest& request) {
        FakeReply reply = synthesisReply(request);
        const bool names = request.body.find("\"noms\"") != std::string::npos;
        if (names || request.body.find("Consigne de rédaction") != std::string::npos) {
            // The proper-name answer is padded to 800 MB and the synthesis to 200 MB; the
            // correction gets a normal reply, so the road goes on between the two refusals.
            reply.paddingBytes = (names ? 800LL : 200LL) * 1024 * 1024;
            // Chunked transfer announces no length, so the limit has to be applied while the bytes
            // arrive. The synthesis announces its size, so both ways of noticing an oversized
            // answer are tried.
            reply.chunked = names;   // unannounced, then announced by its length
        }
        return reply;
    });
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    auto server = startServer();
    const QString pid = QString::number(server->raw().processId());
    // Measured after the ready line, so what was loaded at the start is already included and the
    // difference below shows what the meeting added.
    const double residentBefore = statusMegabytes("VmRSS:", pid);
    postMeeting(server->readyPort());
    ASSERT_TRUE(server->waitForLog("compte rendu envoyé par mail", 60000)) << server->log().toStdString();
    const double peak = statusMegabytes("VmHWM:", pid);
    const QString prefix = "réunion " + kReference + " : ";
    expectInOrder(server->log(), {"  noms propres non vérifiés : réponse de relecteur-test trop longue (plus de 4 Mo)",
                                  prefix + "synthèse impossible (réponse de redacteur-test trop longue (plus de 4 Mo))",
                                  prefix + "compte rendu envoyé par mail"});
    // Either answer held in memory would exceed the 150 MB by itself, while the normal work of a
    // short meeting has to fit within it.
    EXPECT_LT(peak - residentBefore, 150) << "resident " << residentBefore << " MB, peak " << peak << " MB";
    EXPECT_FALSE(stored().summarised);
}

// The delivery row is written when the server accepts the mail, not after QUIT: a server that
// never answers QUIT and a kill in that wait do not make the next start send the mail again.
TEST_F(ReportRoadTest, AcceptedMailIsRecordedBeforeQuitSoAKillSendsItOnce)
{
    MailServerProcess mail("no-quit-reply", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    // Polls the store every 20 ms for up to 20 s. The row is awaited and not a log line, because
    // the moment it is written is what is being tested.
    const auto waitForSent = [this](const QString& kind) {
        QElapsedTimer waited;
        waited.start();
        while (stored().deliveries.value(kind).first != "SENT" && waited.elapsed() < 20000)
            QThread::msleep(20);
        return stored().deliveries.value(kind).first == "SENT";
    };
    {
        auto server = startServer();
        postMeeting(server->readyPort());
        ASSERT_TRUE(waitForSent("RAW")) << server->log().toStdString();
        // The server is still waiting for the answer to QUIT at this point, so the kill falls
        // after the acceptance and before the mail session has ended.
        server->kill();
    }
    auto server = startServer();
    ASSERT_TRUE(waitForSent("FINAL")) << server->log().toStdString();
    // Read directly after the row turned SENT, so the meeting's status must not lag behind its
    // delivery row.
    EXPECT_EQ(stored().status, MeetingStatus::Mailed);
    server->kill();
    // One raw text and one set of minutes over both runs: the second start found the raw mail
    // recorded and left it alone.
    ASSERT_EQ(mail.messageCount(), 2);
    EXPECT_EQ(parseMail(mail.message(1)).attachments.size(), 1);
    EXPECT_EQ(parseMail(mail.message(2)).attachments.size(), 2);
}

// A mail the server accepted while its row cannot be written says so, with the store's
// reason, and the meeting waits for the next start as one whose mail is not recorded.
TEST_F(ReportRoadTest, AcceptedMailThatCannotBeRecordedSaysSo)
{
    MailServerProcess mail("aiosmtpd", *certificates, "serveur", kTestSettingsPassword);
    writeSettings(mail.port());
    // The server is started before the trigger is made, because its start creates the delivery
    // table to which the trigger is attached.
    auto server = startServer();
    {
        StoreConnection connection(meetingsDbPath(dataDir), "refusing");
        ASSERT_TRUE(connection.open());
        QSqlQuery refuse(connection.database());
        // The trigger is stored in the database file and so acts on the server's own connection.
        // It stops only the change of the FINAL row to SENT; the raw mail is recorded as usual.
        // The text given to RAISE comes back as the SQL error and must show in the log.
        ASSERT_TRUE(refuse.exec("CREATE TRIGGER refuse_final BEFORE UPDATE OF status ON delivery "
                                "WHEN NEW.kind = 'FINAL' AND NEW.status = 'SENT' "
                                "BEGIN SELECT RAISE(ABORT, 'disque plein'); END"))
            << refuse.lastError().text().toStdString();
    }
    postMeeting(server->readyPort());
    ASSERT_TRUE(server->waitForLog("réunion " + kReference + " : compte rendu envoyé, mais non enregistré : disque plein",
                                   60000))
        << server->log().toStdString();
    EXPECT_FALSE(server->log().contains("compte rendu non envoyé")) << server->log().toStdString();
    // Both mails did reach the server, which is why the log must not say that the minutes were not
    // sent.
    EXPECT_EQ(mail.messageCount(), 2);
    const Stored s = stored();
    // The reports are finished but their delivery is not on record, so the meeting stops one state
    // short of Mailed, and the next start can take it up from there.
    EXPECT_EQ(s.status, MeetingStatus::ReportReady);
    EXPECT_NE(s.deliveries.value("FINAL").first, "SENT");
}

} // namespace
