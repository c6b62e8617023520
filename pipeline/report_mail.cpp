// Report file names and the mail tries of the report worker.
#include "pipeline/report_worker.h"

#include "common/log.h"
#include "common/meeting_format.h"
#include "documents/mail_message.h"
#include "documents/smtp_client.h"

#include <QDir>

QString meetingFilePath(const QString& dataDir, const QString& reference, const QString& suffix)
{
    return QDir(meetingFolder(dataDir, reference)).filePath(reference + suffix);
}

bool ReportWorker::sendMail(const MailMessage& mail, QString& error, const std::function<void()>& onAccepted,
                            bool& stopped)
{
    SmtpClient client(settings.smtp, &stopRequested);
    bool sent = false;
    int finished = 0;          // tries that ran to their end
    QString finishedError;
    for (int attempt = 1; attempt <= kMailTries; ++attempt) {
        if (sent || stopRequested)
            break;
        if (!error.isNull())
            error = QString();
        sent = client.send(mail, error, onAccepted);
        if (!sent && stopRequested) {
            // Cut by the stop: no try; the error is that of the last try that ended.
            if (finished > 0)
                error = finishedError;
            break;
        }
        ++finished;
        finishedError = error;
        if (!sent && attempt < kMailTries) {
            logMessage("envoi du mail refusé (" + error.toStdString() + "), nouvel essai dans 20 s");
            pause(pauses.mail);
        }
    }
    stopped = !sent && finished == 0;
    if (stopped && error.isEmpty())
        error = QStringLiteral("arrêt demandé");
    return sent;
}
