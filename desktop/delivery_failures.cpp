// What the dashboard says of a failed report mail.
#include "desktop/delivery_failures.h"

#include "documents/mail_failure.h"

QString mailFailureText(const QString& error)
{
    switch (mailFailureOf(error)) {
    case MailFailure::Refused:
        return QStringLiteral("mail refusé");
    case MailFailure::Unreachable:
        return QStringLiteral("serveur de mail injoignable");
    case MailFailure::Other:
        break;
    }
    return QStringLiteral("mail non envoyé");
}
