// Reading a submission's error text back into what happened.
#include "documents/mail_failure.h"

#include <QRegularExpression>

MailFailure mailFailureOf(const QString& error)
{
    if (error.startsWith(QString::fromUtf8(kSmtpConnectFailed)))
        return MailFailure::Unreachable;
    // Code 0: nothing came back before the time-out.
    static const QRegularExpression reply(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(kSmtpReplyHead))
                                          + QStringLiteral(".*? » : réponse (\\d+)"));
    const QRegularExpressionMatch match = reply.match(error);
    if (!match.hasMatch())
        return MailFailure::Other;
    return match.captured(1).toInt() > 0 ? MailFailure::Refused : MailFailure::Unreachable;
}
