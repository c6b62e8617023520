// Report mails that failed: what the dashboard says of them.
#pragma once

#include <QString>

struct DeliveryFailures {
    bool finalFailed = false;   // the report mail (PDF and Word)
    QString finalError;
    bool rawFailed = false;     // the raw-text PDF mailed before the AI's work
    QString rawError;
};

// "mail refusé" when the mail server refused, "serveur de mail injoignable" when it could not
// be reached or did not answer, "mail non envoyé" otherwise; from the SMTP client's error text.
QString mailFailureText(const QString& error);
