// A mail to send, the two mails of a meeting, and its MIME wire form.
#pragma once

#include "common/app_settings.h"
#include "documents/mail_attachment.h"
#include "documents/meeting_header.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct MailMessage {
    QString from;                           // bare address or "Name <address>"
    QStringList to;
    QString subject;
    QString body;                           // lines separated by "\n"
    QList<MailAttachment> attachments;

    // False, with the message unchanged, when the file cannot be opened.
    bool attachFile(const QString& path, const QString& mimeType);
    // RFC 5322 header and multipart/mixed body, every part in Base64; a new boundary and
    // date at each call.
    QByteArray toMime() const;
};

void initMailMessage(MailMessage& message, const AppSettings& settings,
                     const MeetingHeader& header, const QString& subjectPrefix);
MailMessage buildRawTextMail(const AppSettings& settings, const MeetingHeader& header);
MailMessage buildReportMail(const AppSettings& settings, const MeetingHeader& header);
QByteArray base64Lines(const QByteArray& bytes);
