/*
 * Runs a plenord process as a child for tests and reads back what it wrote. start launches it,
 * either directly or through a shell in a private mount namespace, and notes how long the log file
 * is at that moment. log, and through it waitForLog, countInLog and readyPort, look only past that
 * mark, so lines of earlier runs on the same data folder don't count. Each of these calls reads
 * the file again, so waiting needs no event loop. The free functions run short commands to their
 * end, post forms with curl and write settings a server can start from.
 */
#include "server_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <csignal>

// Standard output goes to a file so that console can read it while the process still runs;
// standard error goes straight to that of the test.
ServerProcess::ServerProcess(const QString& dataDir, const QString& runtimeDir, const QString& program)
    : dataDir(dataDir), runtimeDir(runtimeDir), program(program)
{
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(outputDir.filePath("stdout"));
}

// This body runs before the members are destroyed, so the child is killed before outputDir removes
// the folder its output goes to.
ServerProcess::~ServerProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QProcessEnvironment ServerProcess::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

void ServerProcess::start(const QStringList& arguments)
{
    // A missing log file has size 0, so a first run is read from its beginning. If an earlier run
    // left 500 bytes, log starts at byte 500.
    logStart = QFileInfo(QDir(dataDir).filePath("logs/plenord.log")).size();
    if (trustedFolder.isEmpty() && readOnlyPaths.isEmpty()) {
        process.start(program, arguments);
    } else {
        const auto quoted = [](const QString& path) { return "'" + path + "'"; };
        // The steps are joined with &&, so a failed mount ends the chain before plenord starts.
        // After sh -c, the first argument becomes $0, here the program, and the others become $@.
        QStringList steps;
        if (!trustedFolder.isEmpty())
            steps << "mount --bind " + quoted(trustedFolder) + " /etc/ssl/certs";
        // The path is bound onto itself to become a mount point of its own, which the second
        // command can then remount read-only without touching the rest of the file system.
        for (const QString& path : readOnlyPaths)
            steps << "mount --bind " + quoted(path) + " " + quoted(path) << "mount -o remount,bind,ro " + quoted(path);
        // exec keeps the process id, so a kill reaches plenord itself.
        process.start("unshare", QStringList{"--mount", "sh", "-c", steps.join(" && ") + " && exec \"$0\" \"$@\"",
                                             program} + arguments);
    }
    process.waitForStarted();
}

QString ServerProcess::log() const
{
    QFile file(QDir(dataDir).filePath("logs/plenord.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    file.seek(logStart);
    return QString::fromUtf8(file.readAll());
}

QString ServerProcess::console() const
{
    QFile file(outputDir.filePath("stdout"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

bool ServerProcess::waitForLog(const QString& text, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (log().contains(text))
            return true;
        QThread::msleep(50);
    }
    // One last look catches a text written during the final sleep.
    return log().contains(text);
}

int ServerProcess::countInLog(const QString& text) const
{
    return int(log().count(text));
}

// With port 0 in the settings the system picks the port, so the log is where a test learns it: a
// line ending in "port 40123" gives 40123.
int ServerProcess::readyPort() const
{
    const QRegularExpressionMatch match = QRegularExpression("prêt : écoute sur le port (\\d+)").match(log());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool ServerProcess::waitForExit(int timeoutMs)
{
    return process.waitForFinished(timeoutMs);
}

void ServerProcess::kill()
{
    ::kill(pid_t(process.processId()), SIGKILL);
    // Waiting collects the ended child, so the same object can be started again.
    process.waitForFinished(10000);
}

// Returns at once; waitForExit then tells whether the process ended.
void ServerProcess::terminate()
{
    ::kill(pid_t(process.processId()), SIGTERM);
}

int ServerProcess::stopCommand(QByteArray* output) const
{
    return runPlenord({"--stop"}, runtimeDir, output);
}

int runPlenord(const QStringList& arguments, const QString& runtimeDir, QByteArray* out, QByteArray* err)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(PLENORD_PATH, arguments);
    // A program that reads standard input sees its end at once instead of waiting.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitCode();
}

CurlReply curlPost(int port, const QString& key, const QStringList& formParts)
{
    QStringList arguments{"-s", "-w", "\n%{http_code}", "-H", "X-Api-Key: " + key};
    for (const QString& part : formParts)
        arguments << "-F" << part;
    arguments << QString("http://127.0.0.1:%1/api/chunk").arg(port);
    QProcess curl;
    curl.start("curl", arguments);
    curl.waitForFinished(60000);
    const QByteArray output = curl.readAllStandardOutput();
    // curl writes the body, a line break and the status code, so the last line break is the border
    // even when the body has several: "a\nb\n200" gives the status 200 and the body "a\nb".
    const qsizetype split = output.lastIndexOf('\n');
    return {output.mid(split + 1).toInt(), output.left(split)};
}

void writeLoopbackSettings(const QString& dataDir, const QString& key)
{
    const QString prompt = QDir(dataDir).filePath("invite.txt");
    QFile promptFile(prompt);
    promptFile.open(QIODevice::WriteOnly);
    promptFile.write("Corrige les fautes de transcription.\n");   // an empty prompt counts as missing
    promptFile.close();
    QSettings ini(QDir(dataDir).filePath("plenord.ini"), QSettings::IniFormat);
    ini.setValue("server/port", 0);
    ini.setValue("server/path", "/api/chunk");
    ini.setValue("server/api_key", key);
    ini.setValue("models/whisper", PLENORA_TEST_WHISPER_MODEL);
    ini.setValue("claude/prompt", prompt);
    ini.setValue("relecture/fournisseur", "openai");
    // The service addresses stay on this machine, so no request of a test leaves it.
    ini.setValue("relecture/url", "http://127.0.0.1:9/v1/chat/completions");
    ini.setValue("relecture/api_key", "local-test");
    ini.setValue("synthese/fournisseur", "openai");
    ini.setValue("synthese/url", "http://127.0.0.1:9/v1/chat/completions");
    ini.setValue("synthese/api_key", "local-test");
    ini.setValue("confidentialite/actif", false);
    ini.setValue("smtp/host", "127.0.0.1");
    ini.setValue("smtp/port", 9);
    ini.setValue("smtp/user", "plenora@example.org");
    ini.setValue("smtp/password", "secret");
    ini.setValue("mail/to", "equipe@example.org");
    ini.sync();
}
