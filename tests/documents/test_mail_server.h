// SMTP servers with implicit TLS on 127.0.0.1 for tests (tests/documents/smtp_test_server.py),
// and the test CA whose certificates they present.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <QList>
#include <QPair>

// The account that the aiosmtpd server accepts with AUTH PLAIN by default. A password read
// from plenord.ini loses its spaces: a server for plenord takes kTestSettingsPassword.
inline const QString kTestMailUser = QStringLiteral("plenora@mairie.test");
inline const QString kTestMailPassword = QStringLiteral("mot de passe é");
inline const QString kTestSettingsPassword = QStringLiteral("motdepasse-é");

// A test CA ("ca.crt") and the certificates it signs, in a folder of their own; "serveur" is
// made at once for 127.0.0.1 and localhost.
class TestCertificates {
public:
    TestCertificates();
    bool ok() const { return made; }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString caPath() const { return path(QStringLiteral("ca.crt")); }
    // A folder holding the CA alone under its OpenSSL hash name, for SSL_CERT_DIR.
    QString caFolder() const { return path(QStringLiteral("ca")); }
    // A leaf certificate for the given subjectAltName value, signed by the CA.
    bool makeLeaf(const QString& name, const QString& altNames);
    // A certificate that signs itself, for one IP address.
    bool makeSelfSigned(const QString& name, const QString& ip);

private:
    QTemporaryDir dir;
    bool made = false;
};

// One server process; killed and reaped when the object goes, whatever the test asserted.
// Modes: "aiosmtpd" (a real server: refuses recipients beginning with "refuse", answers 4xx to
// senders beginning with "lent"), or one of the scripted misbehaving modes.
class MailServerProcess {
public:
    MailServerProcess(const QString& mode, const TestCertificates& certificates,
                      const QString& certName = QStringLiteral("serveur"),
                      const QString& password = kTestMailPassword);
    ~MailServerProcess();
    MailServerProcess(const MailServerProcess&) = delete;
    MailServerProcess& operator=(const MailServerProcess&) = delete;

    int port() const { return boundPort; }
    QByteArray file(const QString& name) const;   // what the server wrote under its out folder
    int messageCount() const;                     // mails accepted so far ("msg-N.eml")
    QByteArray message(int number) const { return file(QStringLiteral("msg-%1.eml").arg(number)); }

private:
    int boundPort = 0;
    std::unique_ptr<QTemporaryDir> out;
    QProcess process;
};

// One received mail as Python's email package reads it.
struct ReceivedMail {
    QString subject;
    QString body;                                    // the first part, decoded
    QList<QPair<QString, QByteArray>> attachments;   // file name and decoded bytes, in order
};
ReceivedMail parseMail(const QByteArray& message);
