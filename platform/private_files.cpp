// POSIX implementation of owner-only files and exclusive append locks.
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

} // namespace

bool makePrivateDir(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;   // not ours: its owner chose its mode
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makePrivateDir(parent))
        return false;
    const QByteArray native = nativePath(info.absoluteFilePath());
    if (::mkdir(native.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();
    return ::chmod(native.constData(), 0700) == 0;   // whatever the umask
}

bool createPrivateFile(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

bool restrictToOwner(const QString& path)
{
    return ::chmod(nativePath(path).constData(), 0600) == 0;
}

int openLockedForAppend(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (fd >= 0)
        ::close(fd);
}

bool ExclusiveFileLock::acquire(const QString& path)
{
    if (fd < 0)
        fd = openLockedForAppend(path);
    return fd >= 0;
}
