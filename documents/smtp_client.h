// A blocking SMTP client: one submission per call over implicit TLS with AUTH PLAIN.
#pragma once

#include "common/app_settings.h"
#include "documents/mail_message.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <functional>

class QDeadlineTimer;
class QSslSocket;

// Safe from any thread; separate clients may run on separate threads. Writes no log line and
// never shows the password.
class SmtpClient {
public:
    // A set stopRequested (when given) ends the exchange at its next look, within 50 ms.
    explicit SmtpClient(const SmtpSettings& settings, const std::atomic<bool>* stopRequested = nullptr);

    // Certificates trusted on top of the system's; only tests call this (their own CA).
    void addCaCertificates(const QList<QSslCertificate>& certificates);

    // Blocking; every reply is awaited for the SMTP time-out in all. onAccepted runs as soon
    // as the server has accepted the message, before QUIT. On true `error` is untouched.
    bool send(const MailMessage& message, QString& error,
              const std::function<void()>& onAccepted = std::function<void()>());

private:
    // How a wait for the server ended.
    enum class WaitEnd { Done, TimedOut, Stopped, Closed };

    WaitEnd waitFor(QSslSocket& socket, const std::function<bool()>& done, const QDeadlineTimer& deadline) const;
    bool connectAndGreet(QSslSocket& socket, QString& error);
    bool authenticate(QSslSocket& socket, QString& error);
    bool sendEnvelope(QSslSocket& socket, const MailMessage& message, QString& error);
    bool sendData(QSslSocket& socket, const MailMessage& message, QString& error);
    bool command(QSslSocket& socket, const QByteArray& line, int expectedCode, QString& error);
    int readReply(QSslSocket& socket, QString& replyText, WaitEnd& end);
    QByteArray plainCredentials() const;
    QString withoutSecrets(QString text) const;

    QString host;
    int port = 0;
    QString user;
    QString password;
    int timeoutMs = 0;
    const std::atomic<bool>* stopRequested = nullptr;
    QList<QSslCertificate> extraCaCertificates;
    bool exchangeDead = false;  // a wait ran out or was stopped: QUIT would only wait again
};

// The address to put between angle brackets in MAIL FROM and RCPT TO.
QByteArray mailboxAddress(const QString& address);
