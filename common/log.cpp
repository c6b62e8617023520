// The process-wide log. One mutex orders whole lines across console, file and sink.
#include "common/log.h"

#include "platform/private_files.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex logMutex;
FILE* logFile = nullptr;       // guarded by logMutex

LogSink& installedSink()        // guarded by logMutex
{
    static LogSink sink;
    return sink;
}

qint64 sizeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
}

// Opens the log locked; a file above the limit is moved aside while we hold its lock, so
// a rename never moves a file another process writes to.
FILE* openRotated(const QString& path)
{
    int fd = openLockedForAppend(path);
    if (fd < 0)
        return nullptr;
    if (sizeOf(fd) > kLogRotateBytes) {
        const QString old = path + QStringLiteral(".old");
        QFile::remove(old);
        QFile::rename(path, old);
        const int fresh = openLockedForAppend(path);
        ::close(fd);
        fd = fresh;
        if (fd < 0)
            return nullptr;
    }
    FILE* file = ::fdopen(fd, "a");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

void writeLogLine(const std::string& message, bool toSink)
{
    const QByteArray time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toUtf8();

    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stdout, "%s  %s\n", time.constData(), message.c_str());
    std::fflush(stdout);
    if (logFile) {
        const QByteArray date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        std::fprintf(logFile, "%s %s  %s\n", date.constData(), time.constData(), message.c_str());
        std::fflush(logFile);
    }
    LogSink& sink = installedSink();
    if (toSink && sink)
        sink(time.toStdString() + "  " + message);
}

void logMessage(const std::string& message)
{
    writeLogLine(message, true);
}

void logDetail(const std::string& message)
{
    writeLogLine(message, false);
}

void setLogSink(const LogSink& sink)
{
    std::lock_guard<std::mutex> lock(logMutex);
    LogSink previous = sink;
    installedSink().swap(previous);
}

bool openLogFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const bool folderMade = makePrivateDir(folder);

    // A reopen replaces the earlier handle, which would otherwise keep the file locked.
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (logFile) {
            std::fclose(logFile);
            logFile = nullptr;
        }
    }
    FILE* file = folderMade ? openRotated(path) : nullptr;

    std::lock_guard<std::mutex> lock(logMutex);
    logFile = file;
    return file != nullptr;
}
