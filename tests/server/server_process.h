// A real plenord process on a temporary data folder, and a phone that posts to it with curl.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class ServerProcess {
public:
    // program: the plenord to run, the build tree's by default.
    explicit ServerProcess(const QString& dataDir, const QString& runtimeDir,
                           const QString& program = QStringLiteral(PLENORD_PATH));
    ~ServerProcess();

    // The next start sees only the certificates of this folder as the system's trusted ones
    // (/etc/ssl/certs bound over in a mount namespace of its own; needs root).
    void trustOnly(const QString& certificateFolder) { trustedFolder = certificateFolder; }
    // The next start sees the file or folder read-only, in a mount namespace of its own (needs
    // root, which no file permission stops).
    void mountReadOnly(const QString& path) { readOnlyPaths << path; }
    void start(const QStringList& arguments);
    // Waits until the log file holds a line containing the text; false after the time-out.
    bool waitForLog(const QString& text, int timeoutMs = 60000) const;
    int countInLog(const QString& text) const;
    QString log() const;               // what this run wrote to the log file
    QString console() const;           // what this run wrote to standard output
    int readyPort() const;             // from the ready line, 0 when absent
    bool waitForExit(int timeoutMs = 30000);
    int exitCode() const { return process.exitCode(); }
    void kill();                       // SIGKILL, as a crash
    void terminate();                  // SIGTERM
    QProcess& raw() { return process; }

    // plenord --stop under the same user runtime folder; returns exit code and standard output.
    int stopCommand(QByteArray* output = nullptr) const;

private:
    QProcessEnvironment environment() const;

    QString dataDir;
    QString runtimeDir;
    QString program;
    QString trustedFolder;
    QStringList readOnlyPaths;
    QProcess process;
    QTemporaryDir outputDir;
    qint64 logStart = 0;
};

// Runs plenord with arguments to its end; returns the exit code and fills the outputs.
int runPlenord(const QStringList& arguments, const QString& runtimeDir, QByteArray* out = nullptr,
               QByteArray* err = nullptr);

struct CurlReply {
    int status = 0;
    QByteArray body;
};

// Posts one multipart form with curl: fields "name=value", files "name=@path".
CurlReply curlPost(int port, const QString& key, const QStringList& formParts);

// A complete plenord.ini on port 0: every service points at loopback, the stand-in Whisper model.
void writeLoopbackSettings(const QString& dataDir, const QString& key);
