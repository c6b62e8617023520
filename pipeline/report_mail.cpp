// Report file names and the mail tries of the report worker.
#include "pipeline/report_worker.h"

#include "common/log.h"
#include "documents/mail_message.h"
#include "documents/smtp_client.h"

#include <QDir>

QString meetingFilePath(const QString& dataDir, const QString& reference, const QString& suffix)
{
    return QDir(QDir(dataDir).filePath(reference)).filePath(reference + suffix);
}

bool ReportWorker::sendMail(const MailMessage& mail, QString& error)
{
    SmtpClient client(settings.smtp);
    bool sent = false;
    for (int attempt = 1; attempt <= kMailTries; ++attempt) {
        if (sent || stopRequested)
            break;
        if (!error.isNull())
            error = QString();
        sent = client.send(mail, error);
        if (!sent && attempt < kMailTries) {
            logMessage("envoi du mail refusé (" + error.toStdString() + "), nouvel essai dans 20 s");
            pause(pauses.mail);
        }
    }
    return sent;
}
