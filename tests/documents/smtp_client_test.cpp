// SMTP client against real servers on 127.0.0.1 with implicit TLS: aiosmtpd for the full
// dialogue, a scripted server for misbehaviour. Certificates come from a test CA made here.
#include "documents/smtp_client.h"

#include "documents/mail_failure.h"

#include "support/case_table.h"
#include "support/qt_printers.h"
#include "test_mail_server.h"
#include "tool_runner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Sends mails with SmtpClient to servers started on this machine and looks at both ends: the
// error, the timing and the callback the caller gets, and the files in which the server logs what
// arrived. A test starts a ServerProcess in some mode, builds a client for its port and a mail
// with the fixture's helpers, then calls send, or failure() where the send must fail. The
// certificates have to exist before a server starts. Tables of cases cover refused steps,
// misbehaving servers and time-outs, and check which MailFailure is read from the error text.
const QString kUser = kTestMailUser;
const QString kPassword = kTestMailPassword;

// Null outside the suites built on SmtpClientTest. certPath and ServerProcess dereference it
// unchecked, so they can be used only between SetUpTestSuite and TearDownTestSuite.
std::unique_ptr<TestCertificates> certificates;

QString certPath(const QString& name)
{
    return certificates->path(name);
}

// The scripted servers' files and the port, as the cases below read them.
class ServerProcess : public MailServerProcess {
public:
    ServerProcess(const QString& mode, const QString& certName)
        : MailServerProcess(mode, *certificates, certName), port(MailServerProcess::port())
    {
    }
    // Hides the base's port() method, so the constructor names the base in full. It is read once,
    // and the tests check that it is above 0 before they connect.
    const int port;
};

class SmtpClientTest : public ::testing::Test {
protected:
    // The parameterized suites derive from this class and inherit this function, so gtest runs it
    // for each of them: the certificates are made anew per suite, not per test.
    static void SetUpTestSuite()
    {
        certificates = std::make_unique<TestCertificates>();
        ASSERT_TRUE(certificates->ok());
        // Two certificates for CertificatesTheClientMustNotTrust: one made out to another host
        // than the address the client connects to, and one that carries the right address but is
        // signed by itself.
        ASSERT_TRUE(certificates->makeLeaf("autre_hote", "DNS:autre.example"));
        ASSERT_TRUE(certificates->makeSelfSigned("autosigne", "127.0.0.1"));
    }
    static void TearDownTestSuite() { certificates.reset(); }

    // The client keeps to a pointer for stop, so the flag has to outlive the send; the threaded
    // tests declare it before the thread and join before it goes out of scope.
    static SmtpClient client(int port, int timeoutMs = 5000, const QString& password = kPassword,
                             const std::atomic<bool>* stop = nullptr)
    {
        SmtpSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.user = kUser;
        settings.password = password;
        settings.timeoutMs = timeoutMs;
        SmtpClient smtp(settings, stop);
        // Without this the handshake with the "serveur" certificate fails, as the end of
        // CertificatesTheClientMustNotTrust shows.
        smtp.addCaCertificates(QSslCertificate::fromPath(certPath("ca.crt")));
        return smtp;
    }

    static MailMessage message(const QString& from = QStringLiteral("Secrétariat <secretariat@mairie.test>"),
                               const QStringList& to = {QStringLiteral("anne@mairie.test"),
                                                        QStringLiteral(" eric@mairie.test ")})
    {
        MailMessage mail;
        // The display name and the blanks around the second recipient must not reach the envelope,
        // where only the bare addresses are expected.
        mail.from = from;
        mail.to = to;
        mail.subject = QStringLiteral("[Compte rendu] Réunion — 12/03/2025 à 14:30 — 20250312_143000");
        // A line with a lone dot ends an SMTP message and a leading dot is special on the wire, so
        // these lines would be cut or altered if the body were sent as it stands.
        mail.body = QStringLiteral("Bonjour,\n.\n.ligne qui commence par un point\n\n-- \nPlenora\n");
        return mail;
    }

    // The error of one failing send; the password shows in no form.
    static QString failure(SmtpClient smtp, const MailMessage& mail)
    {
        QString error;
        // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_FALSE(smtp.send(mail, error));
        EXPECT_FALSE(error.contains(kPassword));
        // AUTH PLAIN carries NUL, user, NUL and password in Base64, which anyone can decode, so
        // the error must not hold this form either.
        const QByteArray plain = '\0' + kUser.toUtf8() + '\0' + kPassword.toUtf8();
        EXPECT_FALSE(error.contains(QString::fromLatin1(plain.toBase64())));
        return error;
    }
};

TEST_F(SmtpClientTest, DeliversToAiosmtpdWithAttachments)
{
    ServerProcess server("aiosmtpd", "serveur");
    ASSERT_GT(server.port, 0);
    MailMessage mail = message();
    // The tail holds CR LF, dot, CR LF, the sequence that ends DATA. Sent raw, it would cut the
    // mail there and leave "fin" to be read as a command.
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(300000, 'p') + "\r\n.\r\nfin";
    const QByteArray docx = QByteArray("PK\x03\x04", 4) + QByteArray(5000, '\x01');
    mail.attachments.append({"20250312_143000_compte_rendu.pdf", "application/pdf", pdf});
    mail.attachments.append({"20250312_143000_compte_rendu.docx",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.document", docx});

    // A marker text, so that the check after the send shows that success leaves error untouched,
    // not just empty.
    QString error = QStringLiteral("inchangé");
    ASSERT_TRUE(client(server.port).send(mail, error)) << error.toStdString();
    EXPECT_EQ(error, QStringLiteral("inchangé"));

    const QJsonObject envelope = QJsonDocument::fromJson(server.file("msg-1.json")).object();
    EXPECT_EQ(envelope["from"].toString(), "secretariat@mairie.test");
    // Comparing arrays checks the order of the recipients as well as their addresses.
    EXPECT_EQ(envelope["to"].toArray(), (QJsonArray{"anne@mairie.test", "eric@mairie.test"}));

    // A separate script takes the mail apart, so the client's encoding is checked by code that is
    // not its own.
    const ToolResult parsed = runTool(kSystemPython,
                                      {QStringLiteral(PLENORA_SOURCE_DIR "/tests/documents/parse_mail.py")},
                                      30000, server.file("msg-1.eml"));
    const QJsonObject mime = QJsonDocument::fromJson(parsed.out).object();
    EXPECT_EQ(mime["subject"].toString(), mail.subject);
    const QJsonArray parts = mime["parts"].toArray();
    // The body comes first and then the attachments in the order they were added. Asserted because
    // the checks below index the parts.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(parts[0].toObject()["data"].toString().toLatin1())),
              mail.body);
    EXPECT_EQ(QByteArray::fromBase64(parts[1].toObject()["data"].toString().toLatin1()), pdf);
    EXPECT_EQ(QByteArray::fromBase64(parts[2].toObject()["data"].toString().toLatin1()), docx);

    // The same client sends again on a new connection.
    ASSERT_TRUE(client(server.port).send(mail, error));
    EXPECT_FALSE(server.file("msg-2.eml").isEmpty());
}

struct RefusalCase {
    const char* name;
    const char* password;
    const char* from;
    QStringList to;
    const char* expected;
    // What rcpt.log must hold: one address per line in the order offered, the refused one
    // included. It is empty when the exchange ends before RCPT or has no recipient.
    QByteArray recipientsOffered;
};

using case_table::operator<<;

// SmtpClientTest is a plain fixture, so the row comes in through WithParamInterface while the
// helpers and the suite's certificates are inherited.
class SmtpRefusalTest : public SmtpClientTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SmtpRefusalTest, FrenchErrorOfTheRefusedStep)
{
    ServerProcess server("aiosmtpd", "serveur");
    ASSERT_GT(server.port, 0);
    const RefusalCase& c = GetParam();
    const QString error = failure(client(server.port, 5000, QString::fromUtf8(c.password)),
                                  message(QString::fromUtf8(c.from), c.to));
    EXPECT_EQ(error, QString::fromUtf8(c.expected));
    // Temporary replies (451, 452) count as refusals just like the permanent ones (535, 550).
    EXPECT_EQ(mailFailureOf(error), MailFailure::Refused) << "the window says: mail refusé";
    EXPECT_EQ(server.file("rcpt.log"), c.recipientsOffered);
    // Holds for every row: one refused recipient is enough that nobody gets the mail, not even
    // those accepted before it.
    EXPECT_TRUE(server.file("msg-1.eml").isEmpty());
}

// The error names the command and the reply code, then quotes the reply, which starts with the
// code again: hence "550 550". Recipients are offered until the first refusal, so anne@ is not
// offered after refuse@ but is logged before plein@. The two data rows depend on the sender and
// fail at the final dot, after the whole mail was sent. With no recipient the client still sends
// DATA and reports the server's 503.
INSTANTIATE_TEST_SUITE_P(
    Server, SmtpRefusalTest,
    ::testing::Values(
        RefusalCase{"wrong_password", "mauvais", "secretariat@mairie.test", {"anne@mairie.test"},
                    "SMTP « AUTH PLAIN *** » : réponse 535 535 5.7.8 Authentication credentials invalid", ""},
        RefusalCase{"first_recipient_refused", "mot de passe é", "secretariat@mairie.test",
                    {"refuse@mairie.test", "anne@mairie.test"},
                    "SMTP « RCPT TO:<refuse@mairie.test> » : réponse 550 550 5.1.1 Destinataire inconnu",
                    "refuse@mairie.test\n"},
        RefusalCase{"recipient_mailbox_full", "mot de passe é", "secretariat@mairie.test",
                    {"anne@mairie.test", "plein@mairie.test"},
                    "SMTP « RCPT TO:<plein@mairie.test> » : réponse 452 452 4.2.2 Boite pleine",
                    "anne@mairie.test\nplein@mairie.test\n"},
        RefusalCase{"data_try_later", "mot de passe é", "lent@mairie.test", {"anne@mairie.test"},
                    "SMTP « . » : réponse 451 451 4.3.0 Reessayez plus tard", "anne@mairie.test\n"},
        RefusalCase{"data_rejected", "mot de passe é", "rejet@mairie.test", {"anne@mairie.test"},
                    "SMTP « . » : réponse 554 554 5.6.0 Message refuse", "anne@mairie.test\n"},
        RefusalCase{"no_recipient", "mot de passe é", "secretariat@mairie.test", {},
                    "SMTP « DATA » : réponse 503 503 Error: need RCPT command", ""}),
    rowName);

TEST_F(SmtpClientTest, BlankRecipientIsRefusedByTheServer)
{
    ServerProcess server("aiosmtpd", "serveur");
    ASSERT_GT(server.port, 0);
    // The blanks are trimmed away and the empty address is still offered as <>. The client does
    // not skip it, so a mail with a blank recipient fails as a whole.
    EXPECT_EQ(failure(client(server.port), message("secretariat@mairie.test", {"anne@mairie.test", "   "})),
              QStringLiteral("SMTP « RCPT TO:<> » : réponse 501 501 5.1.3 Adresse vide"));
    EXPECT_EQ(server.file("rcpt.log"), QByteArray("anne@mairie.test\n<>\n"));
}

TEST_F(SmtpClientTest, ScriptedServerWithMultilineRepliesSeesTheDialogue)
{
    // In SMTP a hyphen after the code means that more lines of the same reply follow. A client
    // that stopped at the first line would take the rest as the answer to its next command and
    // fall out of step.
    ServerProcess server("multiline", "serveur");
    ASSERT_GT(server.port, 0);
    QString error;
    ASSERT_TRUE(client(server.port).send(message(), error)) << error.toStdString();
    const QByteArray raw = server.file("raw.bin");
    EXPECT_TRUE(raw.startsWith("EHLO plenora\r\nAUTH PLAIN "));
    EXPECT_TRUE(raw.contains("\r\nMAIL FROM:<secretariat@mairie.test>\r\nRCPT TO:<anne@mairie.test>\r\n"
                             "RCPT TO:<eric@mairie.test>\r\nDATA\r\n"));
    // The "--" closes the last MIME boundary, so the mail is multipart even without attachments.
    // The lone dot must come right after it, and QUIT only after the dot.
    EXPECT_TRUE(raw.endsWith("--\r\n.\r\nQUIT\r\n"));
}

struct MisbehaviourCase {
    const char* name;
    const char* mode;
    const char* from;
    const char* expected;
    // True when the client must still say QUIT after the error. With false the log is not looked
    // at for it.
    bool quitSent;
    MailFailure failure;   // what the window reads in the error
};

class SmtpMisbehaviourTest : public SmtpClientTest,
                             public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(SmtpMisbehaviourTest, FrenchErrorOfTheFailedStep)
{
    const MisbehaviourCase& c = GetParam();
    ServerProcess server(c.mode, "serveur");
    ASSERT_GT(server.port, 0);
    const QString error = failure(client(server.port, 2000), message(QString::fromUtf8(c.from)));
    EXPECT_EQ(error, QString::fromUtf8(c.expected));
    EXPECT_EQ(mailFailureOf(error), c.failure);
    if (c.quitSent) {
        // The server is another process and may write its log after send has returned, so the file
        // is polled for up to 3 seconds before the check.
        QElapsedTimer waited;
        waited.start();
        while (!server.file("raw.bin").endsWith("QUIT\r\n") && waited.elapsed() < 3000)
            QThread::msleep(20);
        EXPECT_TRUE(server.file("raw.bin").endsWith("QUIT\r\n"));
    }
}

// Empty quotes mean the greeting failed, before any command was sent. A code of -1 stands for a
// dropped connection and reads as Unreachable; 0 stands for a reply without a usable code or one
// that is too long and reads as Other. An echoed password is masked in both its plain and its
// encoded form. The quoted command is cut at 40 characters: "MAIL FROM:<" takes 11, which leaves
// 29 of the long address, up to "expe".
INSTANTIATE_TEST_SUITE_P(
    Server, SmtpMisbehaviourTest,
    ::testing::Values(
        MisbehaviourCase{"greeting_refused", "greeting-refused", "secretariat@mairie.test",
                         "SMTP «  » : réponse 554 554 5.3.2 Pas de service ici", true, MailFailure::Refused},
        MisbehaviourCase{"ehlo_4xx", "ehlo-421", "secretariat@mairie.test",
                         "SMTP « EHLO plenora » : réponse 421 421 4.7.0 Trop de connexions", false, MailFailure::Refused},
        MisbehaviourCase{"connection_dropped", "drop-after-ehlo", "secretariat@mairie.test",
                         "SMTP « EHLO plenora » : réponse -1 ", false, MailFailure::Unreachable},
        MisbehaviourCase{"password_echoed", "echo-auth", "secretariat@mairie.test",
                         "SMTP « AUTH PLAIN *** » : réponse 535 535 5.7.8 refusé pour *** (***)", true, MailFailure::Refused},
        MisbehaviourCase{"bare_and_odd_codes", "odd-codes", "secretariat@mairie.test",
                         "SMTP « AUTH PLAIN *** » : réponse 0 2x5 code étrange", true, MailFailure::Other},
        MisbehaviourCase{"endless_greeting_line", "endless-greeting", "secretariat@mairie.test",
                         "SMTP «  » : réponse 0 réponse du serveur trop longue", false, MailFailure::Other},
        MisbehaviourCase{"endless_ehlo_reply", "endless-ehlo", "secretariat@mairie.test",
                         "SMTP « EHLO plenora » : réponse 0 réponse du serveur trop longue", false, MailFailure::Other},
        MisbehaviourCase{"long_sender_cut", "multiline",
                         "tres.long.nom.de.service.expediteur@mairie-de-saint-etienne.test",
                         "SMTP « MAIL FROM:<tres.long.nom.de.service.expe » : réponse 553 553 5.1.7 "
                         "adresse trop longue", true, MailFailure::Refused}),
    rowName);

// A server that does not answer in time costs one time-out in all, however its bytes trickle
// in, and no second one waiting for the reply to QUIT.
struct WaitCase {
    const char* name;
    const char* mode;
    const char* error;  // %1: the server's port
};

class SmtpWaitTest : public SmtpClientTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SmtpWaitTest, OneTimeOutInAll)
{
    const WaitCase& c = GetParam();
    ServerProcess server(c.mode, "serveur");
    ASSERT_GT(server.port, 0);
    QElapsedTimer timer;
    timer.start();
    const QString error = failure(client(server.port, 1500), message());
    // Only the no_tls_handshake row has a %1; in the others arg leaves the text as it is.
    EXPECT_EQ(error, QString::fromUtf8(c.error).arg(server.port));
    EXPECT_EQ(mailFailureOf(error), MailFailure::Unreachable) << "the window says: serveur de mail injoignable";
    EXPECT_GE(timer.elapsed(), 1400);
    // The limit lies below two time-outs (2 × 1500 = 3000 ms), so a second wait, such as one for
    // the reply to QUIT, would fail here. The lower bound shows that the client did wait.
    EXPECT_LT(timer.elapsed(), 2400);
    EXPECT_FALSE(server.file("raw.bin").contains("QUIT"));
}

// The trickling greeting needs one deadline for the whole wait: a time-out started anew at each
// byte would not run out while bytes keep coming. Without a TLS handshake no SMTP step was
// reached, so that error names the connection and not a command.
INSTANTIATE_TEST_SUITE_P(
    Server, SmtpWaitTest,
    ::testing::Values(WaitCase{"silent_after_connecting", "silent", "SMTP «  » : délai dépassé"},
                      WaitCase{"greeting_trickles_a_byte_every_200_ms", "trickle-greeting", "SMTP «  » : délai dépassé"},
                      WaitCase{"no_tls_handshake", "no-tls", "connexion chiffrée à 127.0.0.1:%1 impossible : délai dépassé"}),
    rowName);

// The caller hears of the acceptance before QUIT is sent: a server that never answers QUIT
// delays the end of the call, not the news that the mail went.
TEST_F(SmtpClientTest, AcceptanceIsReportedBeforeQuit)
{
    ServerProcess server("no-quit-reply", "serveur");
    ASSERT_GT(server.port, 0);
    int calls = 0;
    bool beforeQuit = false;
    QString error;
    QElapsedTimer timer;
    timer.start();
    // send must return true although QUIT is never answered: once the message is accepted, a
    // failed goodbye does not turn it into an error.
    EXPECT_TRUE(client(server.port, 1500).send(message(), error, [&] {
        ++calls;
        // Looked up inside the callback, while send is still running: the server already has the
        // message and QUIT is not yet in its log.
        beforeQuit = server.messageCount() == 1 && !server.file("raw.bin").contains("QUIT");
    })) << error.toStdString();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(beforeQuit);
    // One wait of 1500 ms for the reply to QUIT is allowed, a second is not.
    EXPECT_LT(timer.elapsed(), 2400);

    ServerProcess refusing("aiosmtpd", "serveur");
    // The rejection comes at the final dot, the same point where an acceptance would have been
    // reported, so the count must stay at 1.
    EXPECT_FALSE(client(refusing.port).send(message(QStringLiteral("rejet@mairie.test")), error, [&] { ++calls; }));
    EXPECT_EQ(calls, 1) << "a refused message is not accepted";
}

// The report thread is a plain thread with no event loop of its own.
TEST_F(SmtpClientTest, DeliversFromAThreadWithoutEventLoop)
{
    ServerProcess server("aiosmtpd", "serveur");
    ASSERT_GT(server.port, 0);
    bool sent = false;
    QString error;
    QElapsedTimer timer;
    timer.start();
    // The thread writes sent and error, and they are read only after the join, so they need no
    // lock.
    std::thread sender([&] { sent = client(server.port, 3000).send(message(), error); });
    sender.join();
    EXPECT_TRUE(sent) << error.toStdString();
    // Below the 3000 ms time-out, so a delivery that got through only after a wait had run out
    // would fail.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(server.messageCount(), 1);
}

// A stop ends the exchange within a tenth of a second, whatever the server does; after the
// acceptance it ends the call without waiting for QUIT's reply, and the mail counts as sent.
TEST_F(SmtpClientTest, StopEndsTheExchangeAtOnce)
{
    // Each mode holds the client in a different wait: for a greeting that does not come, for one
    // that comes in bits, and for the TLS handshake.
    for (const char* mode : {"silent", "trickle-greeting", "no-tls"}) {
        ServerProcess server(mode, "serveur");
        ASSERT_GT(server.port, 0);
        std::atomic<bool> stop{false};
        // Starts as true so that the false expected below has to come from send.
        bool sent = true;
        QString error;
        std::thread sender([&] { sent = client(server.port, 30000, kPassword, &stop).send(message(), error); });
        // Gives the sender time to get into its wait, so that the stop interrupts it and is not
        // already set at the start.
        QThread::msleep(400);
        QElapsedTimer stopping;
        stopping.start();
        stop = true;
        sender.join();
        // The tenth of a second promised above plus some slack, against a time-out of 30 seconds.
        EXPECT_LT(stopping.elapsed(), 150) << mode;
        EXPECT_FALSE(sent) << mode;
        // The text before the colon differs with the step that was interrupted, so only the ending
        // is compared.
        EXPECT_TRUE(error.endsWith(QStringLiteral(" : arrêt demandé"))) << mode << " " << error.toStdString();
    }

    ServerProcess server("no-quit-reply", "serveur");
    std::atomic<bool> stop{false};
    QString error;
    QElapsedTimer timer;
    timer.start();
    // The callback sets the flag from inside send, just after the acceptance. Without the stop the
    // call would wait up to 30 seconds for the reply to QUIT.
    EXPECT_TRUE(client(server.port, 30000, kPassword, &stop).send(message(), error, [&] { stop = true; }));
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(server.messageCount(), 1);
}

TEST_F(SmtpClientTest, NoServerIsUnreachable)
{
    int port = 0;
    {
        // The server ends with this block, which leaves a port number that was really in use and
        // that nothing should be listening on any more.
        ServerProcess gone("silent", "serveur");
        port = gone.port;
    }
    ASSERT_GT(port, 0);
    const QString error = failure(client(port, 1500), message());
    // What follows the colon is the reason for the failed connection, which may vary, so only the
    // start is compared.
    EXPECT_TRUE(error.startsWith(QStringLiteral("connexion chiffrée à 127.0.0.1:%1 impossible : ").arg(port)))
        << error.toStdString();
    EXPECT_EQ(mailFailureOf(error), MailFailure::Unreachable) << "the window says: serveur de mail injoignable";
}

TEST_F(SmtpClientTest, CertificatesTheClientMustNotTrust)
{
    for (const char* certName : {"autosigne", "autre_hote"}) {
        ServerProcess server("multiline", certName);
        ASSERT_GT(server.port, 0);
        const QString error = failure(client(server.port), message());
        EXPECT_TRUE(error.startsWith(QStringLiteral("connexion chiffrée à 127.0.0.1:%1 impossible : ")
                                         .arg(server.port)))
            << certName << ": " << error.toStdString();
        // Nothing of the dialogue may have arrived: the client has to give up before EHLO, and so
        // before it sends the password.
        EXPECT_TRUE(server.file("raw.bin").isEmpty()) << certName;
    }
    // Without the test CA even the good certificate is refused: the product trusts the system only.
    ServerProcess server("multiline", "serveur");
    // Set up by hand because client() adds the test CA. The user and password stay at their
    // defaults, as the exchange ends before they are needed.
    SmtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port;
    settings.timeoutMs = 5000;
    QString error;
    EXPECT_FALSE(SmtpClient(settings).send(message(), error));
    EXPECT_TRUE(error.startsWith("connexion chiffrée à 127.0.0.1:")) << error.toStdString();
}

TEST_F(SmtpClientTest, LineBreaksInAddressesAreRefusedBeforeConnecting)
{
    struct Case {
        QString from;
        QStringList to;
        const char* expected;
    };
    const char* fromError = "adresse d'expéditeur refusée : elle contient un retour à la ligne ou un caractère nul";
    const char* toError = "adresse de destinataire refusée : elle contient un retour à la ligne ou un caractère nul";
    // A CR LF inside an address would let it add an SMTP command or a header of its own, as the
    // first and fourth cases try. A lone line feed and a NUL are refused as well, and one bad
    // recipient among good ones is enough.
    const QList<Case> cases = {
        {"a@mairie.test\r\nRCPT TO:<espion@ailleurs.test>", {"anne@mairie.test"}, fromError},
        {"a@mairie.test\n", {"anne@mairie.test"}, fromError},
        {QStringLiteral("a@mairie.test") + QChar(0), {"anne@mairie.test"}, fromError},
        {"a@mairie.test", {"anne@mairie.test", "b@mairie.test\r\nBcc: espion@ailleurs.test"}, toError},
        {"a@mairie.test", {QStringLiteral("b@mairie.test") + QChar(0)}, toError},
    };
    ServerProcess server("multiline", "serveur");
    ASSERT_GT(server.port, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(failure(client(server.port), message(c.from, c.to)), QString::fromUtf8(c.expected));
    }
    // One server serves all the cases, so two empty logs at the end show that none of them got as
    // far as a handshake.
    EXPECT_TRUE(server.file("raw.bin").isEmpty());
    EXPECT_TRUE(server.file("handshake.log").isEmpty());
}

TEST(MailboxAddressTest, BracketsOrTrimmed)
{
    // What stands between brackets is taken as it is, blanks included: "x < a@b > y" gives " a@b
    // ". Only an address without brackets is trimmed. The result is UTF-8 bytes, so "é" becomes C3
    // A9.
    EXPECT_EQ(mailboxAddress("Secrétariat <secretariat@mairie.test>"), "secretariat@mairie.test");
    EXPECT_EQ(mailboxAddress("  anne@mairie.test "), "anne@mairie.test");
    EXPECT_EQ(mailboxAddress("x < a@b > y"), " a@b ");
    EXPECT_EQ(mailboxAddress("élise@mairie.test"), QByteArray("\xC3\xA9lise@mairie.test"));
}

} // namespace
