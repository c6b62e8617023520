// The SMTP dialogue of one submission: greeting, EHLO, AUTH PLAIN, envelope, data, QUIT.
#include "documents/smtp_client.h"

#include "documents/mail_failure.h"
#include "documents/smtp_reply.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// Submits one mail over a TLS socket and blocks until the server has answered or the exchange has
// failed. send checks the addresses, opens the socket and runs the steps in protocol order,
// stopping at the first failure. The steps talk through command, which writes a line, has
// readReply collect the answer and compares its code. Waiting happens in waitFor, which runs a
// local event loop and watches the deadline and the stop flag. exchangeDead carries a timed-out or
// stopped wait back to send, which then skips QUIT.
const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QString kTimedOut = QString::fromUtf8(kSmtpTimedOut);
const QString kStopped = QStringLiteral("arrêt demandé");
// How often a wait looks at the stop flag.
const int kPollMs = 50;

// Settings may carry real line breaks (the INI reader unescapes "\r\n"); such an address
// would write a command or header of its own into the protocol.
bool isSafeAddress(const QString& address)
{
    return !address.contains(QLatin1Char('\r')) && !address.contains(QLatin1Char('\n'))
        && !address.contains(QChar(0));
}

bool checkAddresses(const MailMessage& message, QString& error)
{
    if (!isSafeAddress(message.from)) {
        error = QStringLiteral("adresse d'expéditeur refusée : elle contient un retour à la "
                               "ligne ou un caractère nul");
        return false;
    }
    for (const QString& recipient : message.to) {
        if (!isSafeAddress(recipient)) {
            error = QStringLiteral("adresse de destinataire refusée : elle contient un retour "
                                   "à la ligne ou un caractère nul");
            return false;
        }
    }
    return true;
}

} // namespace

QByteArray mailboxAddress(const QString& address)
{
    // A name followed by x in angle brackets gives x; text without brackets is trimmed and used
    // whole. Empty brackets do not match, as the pattern needs one character inside.
    static const QRegularExpression bracketed(QStringLiteral("<([^>]+)>"));
    const QRegularExpressionMatch match = bracketed.match(address);
    return (match.hasMatch() ? match.captured(1) : address.trimmed()).toUtf8();
}

// The settings are copied but the stop flag is kept as a pointer, so the flag must outlive the
// client.
SmtpClient::SmtpClient(const SmtpSettings& settings, const std::atomic<bool>* stopRequested)
    : host(settings.host),
      port(settings.port),
      user(settings.user),
      password(settings.password),
      timeoutMs(settings.timeoutMs),
      stopRequested(stopRequested)
{
}

void SmtpClient::addCaCertificates(const QList<QSslCertificate>& certificates)
{
    extraCaCertificates += certificates;
}

bool SmtpClient::send(const MailMessage& message, QString& error, const std::function<void()>& onAccepted)
{
    if (!checkAddresses(message, error))
        return false;
    // Cleared on each call, so a time-out in an earlier send does not suppress this one's QUIT.
    exchangeDead = false;
    // The socket's notifiers need the thread's event dispatcher, which the first loop makes.
    const QEventLoop dispatcher;
    QSslSocket socket;
    if (!extraCaCertificates.isEmpty()) {
        QSslConfiguration configuration = socket.sslConfiguration();
        configuration.addCaCertificates(extraCaCertificates);
        socket.setSslConfiguration(configuration);
    }
    const bool ok = connectAndGreet(socket, error) && authenticate(socket, error)
        && sendEnvelope(socket, message, error) && sendData(socket, message, error);
    if (ok && onAccepted)
        onAccepted();
    if (!exchangeDead && socket.state() == QAbstractSocket::ConnectedState) {
        QString ignored;
        command(socket, QByteArrayLiteral("QUIT"), 221, ignored);
        socket.disconnectFromHost();
    }
    return ok;
}

bool SmtpClient::connectAndGreet(QSslSocket& socket, QString& error)
{
    socket.connectToHostEncrypted(host, quint16(port), QIODevice::ReadWrite,
                                  QAbstractSocket::AnyIPProtocol);
    // Waits for encryption, not just for the TCP connection, so no command and no password leaves
    // in clear text.
    const WaitEnd end = waitFor(socket, [&socket] { return socket.isEncrypted(); }, QDeadlineTimer(timeoutMs));
    if (end != WaitEnd::Done) {
        exchangeDead = true;
        const QString why = end == WaitEnd::TimedOut ? kTimedOut : end == WaitEnd::Stopped ? kStopped : socket.errorString();
        error = QString::fromUtf8(kSmtpConnectFailed) + QStringLiteral("%1:%2 impossible : %3")
                    .arg(host, QString::number(port), why);
        return false;
    }
    // The server speaks first: an empty line makes command send nothing and only read the 220
    // greeting.
    return command(socket, QByteArray(), 220, error)
        && command(socket, QByteArrayLiteral("EHLO plenora"), 250, error);
}

QByteArray SmtpClient::plainCredentials() const
{
    // PLAIN takes an authorization identity, the user and the password, separated by NUL bytes;
    // the first is left empty. User a with password b gives the four bytes 0, a, 0, b, which
    // encode to AGEAYg==.
    const QByteArray credentials = '\0' + user.toUtf8() + '\0' + password.toUtf8();
    return credentials.toBase64();
}

// A server may echo what it was sent: the password stays out of the error text.
QString SmtpClient::withoutSecrets(QString text) const
{
    // Replacing an empty text would insert the stars between all characters, so an empty password
    // is skipped. The base64 form is masked too, since that is what was sent.
    if (!password.isEmpty()) {
        text.replace(QString::fromLatin1(plainCredentials()), QStringLiteral("***"));
        text.replace(password, QStringLiteral("***"));
    }
    return text;
}

bool SmtpClient::authenticate(QSslSocket& socket, QString& error)
{
    return command(socket, "AUTH PLAIN " + plainCredentials(), 235, error);
}

bool SmtpClient::sendEnvelope(QSslSocket& socket, const MailMessage& message, QString& error)
{
    if (!command(socket, "MAIL FROM:<" + mailboxAddress(message.from) + '>', 250, error))
        return false;
    // The first refused recipient ends the submission before DATA, so the message is never sent to
    // only part of the list.
    for (const QString& recipient : message.to) {
        if (!command(socket, "RCPT TO:<" + mailboxAddress(recipient) + '>', 250, error))
            return false;
    }
    return true;
}

bool SmtpClient::sendData(QSslSocket& socket, const MailMessage& message, QString& error)
{
    if (!command(socket, QByteArrayLiteral("DATA"), 354, error))
        return false;
    QByteArray data = message.toMime();
    // A line holding a single dot ends the message in SMTP, so a dot at a line start is doubled
    // and the server removes the extra one. The first line has no CRLF before it and needs its own
    // test.
    data.replace("\r\n.", "\r\n..");
    if (data.startsWith('.'))
        data.prepend('.');
    socket.write(data);
    // A large message may take longer than one time-out to leave: the bound is on a stall.
    qint64 pending = socket.bytesToWrite();
    // Each pass gets a fresh time-out as long as some bytes have left. A failed wait just leaves
    // the loop; the reply wait below then sets the error.
    while (pending > 0) {
        const WaitEnd end = waitFor(socket, [&] { return socket.bytesToWrite() < pending; }, QDeadlineTimer(timeoutMs));
        if (end != WaitEnd::Done)
            break;
        pending = socket.bytesToWrite();
    }
    return command(socket, QByteArrayLiteral("."), 250, error);
}

bool SmtpClient::command(QSslSocket& socket, const QByteArray& line, int expectedCode,
                         QString& error)
{
    if (!line.isEmpty()) {
        socket.write(line + kCrLf);
        socket.flush();
    }
    QString replyText;
    WaitEnd end = WaitEnd::Done;
    const int code = readReply(socket, replyText, end);
    if (code == expectedCode)
        return true;
    // The AUTH line holds the credentials and is not quoted. Other lines are cut to 40 bytes:
    // after the 11 that open a MAIL FROM line, 29 remain for the address.
    const QString shown = line.startsWith("AUTH") ? QStringLiteral("AUTH PLAIN ***")
                                                  : QString::fromUtf8(line.left(40));
    if (end == WaitEnd::TimedOut || end == WaitEnd::Stopped) {
        exchangeDead = true;
        error = QString::fromUtf8(kSmtpReplyHead)
            + QStringLiteral("%1 » : %2").arg(shown, end == WaitEnd::TimedOut ? kTimedOut : kStopped);
        return false;
    }
    // A connection that closed early lands here too, with code -1 because the reply was
    // incomplete. One arg call fills in all three values, so a percent sign in the server's text
    // is not taken for a marker.
    error = QString::fromUtf8(kSmtpReplyHead) + QStringLiteral("%1 » : réponse %2 %3")
                .arg(shown, QString::number(code), withoutSecrets(replyText.trimmed()));
    return false;
}

// The whole reply, however it trickles in, within one time-out.
int SmtpClient::readReply(QSslSocket& socket, QString& replyText, WaitEnd& end)
{
    SmtpReplyReader reply;
    const QDeadlineTimer deadline(timeoutMs);
    end = waitFor(socket, [&] {
        // The limit is one byte above the bound, so an overlong line arrives with 65537 bytes and
        // addLine ends the reply.
        while (!reply.complete() && socket.canReadLine())
            reply.addLine(socket.readLine(SmtpReplyReader::kMaxBytes + 1));
        if (!reply.complete())
            reply.addPending(socket.bytesAvailable());
        return reply.complete();
    }, deadline);
    replyText = reply.text();
    return reply.code();
}

// Runs the socket's events on this thread until done() holds, the connection is gone, the
// deadline passes or a stop is asked for; done() is asked first, then after every event.
SmtpClient::WaitEnd SmtpClient::waitFor(QSslSocket& socket, const std::function<bool()>& done,
                                        const QDeadlineTimer& deadline) const
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&socket, &QIODevice::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QIODevice::bytesWritten, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Without this timer a silent server would leave the loop asleep, and neither the deadline nor
    // the stop flag would be looked at.
    poll.start(kPollMs);
    for (;;) {
        // Asked before the connection state, so a reply that came in just before the server closed
        // still counts.
        if (done())
            return WaitEnd::Done;
        if (stopRequested && stopRequested->load())
            return WaitEnd::Stopped;
        if (socket.state() == QAbstractSocket::UnconnectedState)
            return WaitEnd::Closed;
        if (deadline.hasExpired())
            return WaitEnd::TimedOut;
        loop.exec();
    }
}
