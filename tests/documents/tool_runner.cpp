// External tool runs for the document tests.
#include "tool_runner.h"

#include <QProcess>

// Runs one program to its end and collects its exit code and both output streams; the PDF helpers
// below are thin calls to it that read standard output. A program that can't be started leaves the
// defaults, finished false and exitCode -1. One that overruns timeoutMs is killed, and what it had
// printed is still returned.
ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs,
                   const QByteArray& input, const QProcessEnvironment& environment)
{
    ToolResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    // Sends end of file: a program that reads its standard input to the end, with or without input
    // given, would otherwise wait until the time-out.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString pdfText(const QString& pdfPath)
{
    const ToolResult result = runTool(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath,
                                       QStringLiteral("-")});
    return QString::fromUtf8(result.out);
}

QString pdfPageText(const QString& pdfPath, int page)
{
    const ToolResult result = runTool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"), QString::number(page),
         QStringLiteral("-l"), QString::number(page), pdfPath, QStringLiteral("-")});
    return QString::fromUtf8(result.out);
}

QString pdfInfoField(const QString& pdfPath, const QString& key)
{
    const ToolResult result = runTool(QStringLiteral("pdfinfo"), {pdfPath});
    for (const QString& line : QString::fromUtf8(result.out).split(QLatin1Char('\n'))) {
        // The colon makes the key match whole: "Page" doesn't match "Pages: 12", while "Pages"
        // gives "12". An absent key gives a null string.
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}
