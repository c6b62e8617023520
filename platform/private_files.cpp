// POSIX implementation of owner-only files, their atomic replacement and exclusive append locks.
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// write may take fewer bytes than asked, so the loop moves on by what was accepted: 10 bytes with
// 4 written leave 6 to send from offset 4.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool syncData(int fd)
{
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// The file a path finally names once its symbolic links are followed.
QString finalTarget(const QString& path)
{
    QFileInfo info(path);
    // The limit of 40 steps ends a circular chain of links; the path is then returned as given.
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.absoluteFilePath();
}

} // namespace

bool makePrivateDir(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;   // not ours: its owner chose its mode
    const QString parent = info.absolutePath();
    // Parents are made first, by recursion. It stops at an existing folder or at the root, which
    // is its own parent.
    if (parent != info.absoluteFilePath() && !makePrivateDir(parent))
        return false;
    const QByteArray native = nativePath(info.absoluteFilePath());
    // Another process may create the folder between the check above and this call; that counts as
    // success if it is a folder.
    if (::mkdir(native.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();
    return ::chmod(native.constData(), 0700) == 0;   // whatever the umask
}

bool createPrivateFile(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open applies only to a new file and is reduced by the umask, so it is set
    // again on the descriptor.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

bool restrictToOwner(const QString& path)
{
    return ::chmod(nativePath(path).constData(), 0600) == 0;
}

bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    // The temporary file sits in the target's folder because rename replaces a file atomically
    // only within one file system.
    const QByteArray target = nativePath(finalTarget(path));
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data is synced before the rename, so the name never moves to a file whose bytes have not
    // been flushed.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes.constData(), bytes.size()) && syncData(fd);
    // close stands first so that it runs even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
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
        // close may overwrite errno, and acquire() needs the original value to recognise a lock
        // held elsewhere.
        const int reason = errno;
        ::close(fd);
        errno = reason;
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
    // Calling again while the lock is held changes nothing and succeeds; after a failure it tries
    // afresh.
    if (fd < 0) {
        fd = openLockedForAppend(path);
        heldByOther = fd < 0 && errno == EWOULDBLOCK;
    }
    return fd >= 0;
}
