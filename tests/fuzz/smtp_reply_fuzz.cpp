// Fuzz target: a server's bytes read as one SMTP reply, line by line.
#include "documents/smtp_reply.h"

#include <cstddef>
#include <cstdint>

// Cuts the input after each line feed and feeds the reader until its reply is complete or the
// bytes run out, then checks its limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    SmtpReplyReader reply;
    qsizetype start = 0;
    while (!reply.complete() && start < input.size()) {
        const qsizetype end = input.indexOf('\n', start);
        // An unfinished last line is passed on as a byte count only.
        if (end < 0) {
            reply.addPending(input.size() - start);
            break;
        }
        reply.addLine(input.mid(start, end - start + 1));
        start = end + 1;
    }
    if (reply.text().size() > SmtpReplyReader::kMaxBytes)
        __builtin_trap();
    // A code of 0 or more has to go with a complete reply, and the reverse.
    if (reply.complete() != (reply.code() >= 0) || reply.code() > 999)
        __builtin_trap();
    return 0;
}
