// One file attached to a mail.
#pragma once

#include <QByteArray>
#include <QString>

struct MailAttachment {
    QString fileName;                       // file-name part of the path, no folder
    QString mimeType;                       // ASCII
    QByteArray data;
};
