// A blocking SMTP client: one submission per call over implicit TLS with AUTH PLAIN.
#pragma once

#include "common/app_settings.h"
#include "documents/mail_message.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

class QSslSocket;

// Safe from any thread; separate clients may run on separate threads. Writes no log line and
// never shows the password.
class SmtpClient {
public:
    explicit SmtpClient(const SmtpSettings& settings);

    // Certificates trusted on top of the system's; only tests call this (their own CA).
    void addCaCertificates(const QList<QSslCertificate>& certificates);

    // Blocking; every wait is bounded by the SMTP time-out. On true `error` is untouched.
    bool send(const MailMessage& message, QString& error);

private:
    bool connectAndGreet(QSslSocket& socket, QString& error);
    bool authenticate(QSslSocket& socket, QString& error);
    bool sendEnvelope(QSslSocket& socket, const MailMessage& message, QString& error);
    bool sendData(QSslSocket& socket, const MailMessage& message, QString& error);
    bool command(QSslSocket& socket, const QByteArray& line, int expectedCode, QString& error);
    int readReply(QSslSocket& socket, QString& replyText);
    QByteArray plainCredentials() const;
    QString withoutSecrets(QString text) const;

    QString host;
    int port = 0;
    QString user;
    QString password;
    int timeoutMs = 0;
    QList<QSslCertificate> extraCaCertificates;
};

// The address to put between angle brackets in MAIL FROM and RCPT TO.
QByteArray mailboxAddress(const QString& address);
