// Reading a submission's error text back into what happened.
#include "documents/mail_failure.h"

#include <QRegularExpression>

MailFailure mailFailureOf(const QString& error)
{
    if (error.startsWith(QString::fromUtf8(kSmtpConnectFailed)))
        return MailFailure::Unreachable;
    // A time-out or code -1: no reply came (or the connection dropped); 0: a reply that is no SMTP reply.
    static const QRegularExpression reply(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(kSmtpReplyHead))
                                          + QStringLiteral(".*? » : (?:réponse (-?\\d+)|")
                                          + QRegularExpression::escape(QString::fromUtf8(kSmtpTimedOut))
                                          + QStringLiteral(")"));
    const QRegularExpressionMatch match = reply.match(error);
    if (!match.hasMatch())
        return MailFailure::Other;
    if (match.captured(1).isEmpty())
        return MailFailure::Unreachable;
    const int code = match.captured(1).toInt();
    return code > 0 ? MailFailure::Refused : code < 0 ? MailFailure::Unreachable : MailFailure::Other;
}
