// One SMTP reply taken line by line, with a bound on its size.
#pragma once

#include <QByteArray>
#include <QString>

class SmtpReplyReader {
public:
    // A reply longer than this ends as malformed: a server could otherwise send without end.
    static constexpr qsizetype kMaxBytes = 65536;

    // Takes one line with its line end; a line beginning "NNN-" announces another.
    void addLine(const QByteArray& line);
    // Bytes waiting without a line end: beyond the bound the reply ends as too long.
    void addPending(qint64 bytes);

    bool complete() const { return done; }
    // The reply's code; 0 when malformed or too long, -1 while incomplete.
    int code() const { return replyCode; }
    const QString& text() const { return replyText; }

private:
    void endTooLong();

    QString replyText;
    qsizetype size = 0;
    int replyCode = -1;
    bool done = false;
};
