// Report mails that failed: what the dashboard says of them, and which listed meetings have one.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct DeliveryFailures {
    bool finalFailed = false;   // the report mail (PDF and Word)
    QString finalError;
    bool rawFailed = false;     // the raw-text PDF mailed before the AI's work
    QString rawError;
};

// "mail refusé" when the mail server refused, "serveur de mail injoignable" when it could not
// be reached or did not answer, "mail non envoyé" otherwise; from the SMTP client's error text.
QString mailFailureText(const QString& error);

// The FAILED delivery rows of the meetings with those references, through a connection of its
// own on the GUI thread; meetings without one are absent, and so is everything when
// meetings.db cannot be read.
QHash<QString, DeliveryFailures> loadDeliveryFailures(const QString& dataDir, const QStringList& references);
