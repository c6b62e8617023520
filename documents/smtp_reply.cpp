// SmtpReplyReader: codes, continuation lines and the size bound.
#include "documents/smtp_reply.h"

namespace {

// Collects one SMTP reply until a line without the continuation dash settles its code, or the size
// bound ends it with code 0; once it is done, further input is ignored.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void SmtpReplyReader::addLine(const QByteArray& line)
{
    if (done)
        return;
    size += line.size();
    if (size > kMaxBytes) {
        endTooLong();
        return;
    }
    replyText += QString::fromUtf8(line);
    // 250-SIZE continues the reply, while 250 OK or a bare 250 ends it.
    if (line.size() >= 4 && line.at(3) == '-')
        return;
    done = true;
    replyCode = line.size() >= 3 && isDigit(line.at(0)) && isDigit(line.at(1)) && isDigit(line.at(2))
        ? line.left(3).toInt()
        : 0;
}

void SmtpReplyReader::addPending(qint64 bytes)
{
    if (!done && size + bytes > kMaxBytes)
        endTooLong();
}

void SmtpReplyReader::endTooLong()
{
    replyText = QStringLiteral("réponse du serveur trop longue");
    replyCode = 0;
    done = true;
}
