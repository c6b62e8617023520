// Files and folders readable by their owner only, whatever the process umask.
#pragma once

#include <QByteArray>
#include <QString>

// Makes the folder with its missing parents, each created with mode 0700; a folder that
// already exists keeps its mode.
bool makePrivateDir(const QString& path);

// Creates an empty file with mode 0600 when it does not exist; an existing file keeps its content.
bool createPrivateFile(const QString& path);

// Sets mode 0600 on an existing file.
bool restrictToOwner(const QString& path);

// Replaces the file's content in one step: the bytes go to a temporary file of mode 0600 beside
// it, are synced to disk, and that file takes the name. A symbolic link is followed to the file it
// names. On failure the file keeps its previous content (or stays absent) and nothing is left
// behind; the folder must exist.
bool writePrivateFile(const QString& path, const QByteArray& bytes);

// Opens the file for appending, created with mode 0600, and takes an exclusive advisory lock
// without waiting. Returns the descriptor, or -1 when the file cannot be opened or another
// process holds the lock.
int openLockedForAppend(const QString& path);

// An exclusive advisory lock on a file, held until destruction; other processes cannot take it.
class ExclusiveFileLock final {
public:
    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool acquire(const QString& path);   // without waiting
    bool held() const { return fd >= 0; }
    // After a failed acquire: another process holds the lock (otherwise the file could not be
    // opened, as in a read-only folder).
    bool lockedElsewhere() const { return heldByOther; }

private:
    int fd = -1;
    bool heldByOther = false;
};
