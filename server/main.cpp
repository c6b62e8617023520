// plenord: the meeting server without a window.
#include "common/log.h"
#include "common/server_lines.h"
#include "common/settings_file.h"
#include "pipeline/pipeline.h"
#include "platform/allocator_arenas.h"
#include "platform/console_control.h"
#include "platform/named_event.h"
#include "platform/private_files.h"
#include "platform/program_events.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

// Console runs until a line is entered, Service until the stop event is set; Stop only signals
// running servers, and Usage prints the help and exits with 1.
enum class Mode { Console, Service, Stop, Usage };

// A manual-reset event inside this process.
class DoneEvent {
public:
    void set()
    {
        {
            // The flag changes under the mutex, so a waiter cannot miss it between testing the
            // flag and going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            signalled = true;
        }
        condition.notify_all();
    }
    void waitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate returns at once when the event is already set and ignores spurious
        // wake-ups. The caller is not told whether the time ran out.
        condition.wait_for(lock, timeout, [this] { return signalled; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};

// The console handler takes no arguments, so it reaches these objects through globals; runServer
// fills them before installing it.
NamedEvent* stopEvent = nullptr;
DoneEvent* shutdownDoneEvent = nullptr;

void consoleCtrlHandler()
{
    // Both kinds of wait are ended, since the handler does not know the mode. It then gives
    // runServer up to four seconds to finish, which helps only while runServer advances on another
    // thread.
    if (stopEvent)
        stopEvent->set();
    wakeConsoleWait();
    if (shutdownDoneEvent)
        shutdownDoneEvent->waitFor(std::chrono::milliseconds(4000));
}

int runStop()
{
    // open() gives null when no process holds the event, so the exit code is 1 when there was no
    // server to stop.
    const std::unique_ptr<NamedEvent> event = NamedEvent::open(ProgramEvents::kStop);
    if (event && event->set()) {
        std::puts("arrêt demandé au serveur");
        return 0;
    }
    std::puts("aucun serveur en marche");
    return 1;
}

int runServer(Mode mode, const QString& dataDir)
{
    std::string eventError;
    const std::unique_ptr<NamedEvent> event = NamedEvent::create(ProgramEvents::kStop, eventError);
    // Static, so that a handler still inside waitFor keeps a valid object after this function
    // returns.
    static DoneEvent done;
    stopEvent = event.get();
    shutdownDoneEvent = &done;
    if (!event)
        logMessage(eventError);
    installConsoleControlHandler(consoleCtrlHandler);

    // Stays 1 on every early failure and becomes 0 only after the pipeline has been started and
    // stopped.
    int result = 1;
    {
        AppSettings settings;
        QString error;
        const QString logPath = logFilePath(dataDir);
        if (!makePrivateDir(dataDir)) {
            logMessage("dossier de données impossible à créer : " + QDir::toNativeSeparators(dataDir).toStdString());
        } else {
            // A log file that cannot be opened is reported but does not prevent the start, unlike
            // a missing data folder or unreadable settings.
            if (!openLogFile(logPath))
                logMessage(ServerLine::kLogUnopened + QDir::toNativeSeparators(logPath).toStdString());
            if (!loadSettings(dataDir, settings, error)) {
                logMessage(error.toStdString());
            } else {
                auto pipeline = std::make_unique<Pipeline>(settings);
                if (!pipeline->start(error)) {
                    logMessage(error.toStdString());
                } else {
                    logMessage("prêt : écoute sur le port " + std::to_string(pipeline->port()) + settings.server.path
                               + (settings.server.apiKey.empty() ? " (sans clé secrète)" : "")
                               + (mode == Mode::Service ? " - arrêt : plenord --stop" : " - Entrée pour arrêter"));
                    if (mode == Mode::Service) {
                        if (event)
                            event->wait(-1);
                    } else {
                        waitForConsoleLine();
                    }
                    logMessage(ServerLine::kStopping);
                    pipeline->stop();
                    logMessage(ServerLine::kStopped);
                    result = 0;
                }
            }
        }
    }
    // Comes after the block above closes, so the pipeline is already destroyed when the handler is
    // let go.
    done.set();
    return result;
}

void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

int main(int argc, char** argv)
{
    limitAllocatorArenas();
    blockConsoleSignals();
    // Qt's own warnings (a missing XDG_RUNTIME_DIR, fonts of the offscreen platform) are not
    // lines of this server: its console carries its log only.
    qInstallMessageHandler(dropQtMessage);
    // Must precede the QGuiApplication, which chooses its platform plugin when constructed; a
    // value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    Mode mode = Mode::Console;
    QString dataDir;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Accepted once: a second --service finds the mode changed and falls through to the usage
        // branch. --stop must be the sole argument, so "plenord --stop folder" prints the usage
        // too, as does a second folder.
        if (argument == QLatin1String("--service") && mode == Mode::Console)
            mode = Mode::Service;
        else if (argument == QLatin1String("--stop") && arguments.size() == 2)
            mode = Mode::Stop;
        else if (argument.startsWith(QLatin1String("--")))
            mode = Mode::Usage;
        else if (dataDir.isEmpty())
            dataDir = argument;
        else
            mode = Mode::Usage;
    }
    if (dataDir.isEmpty())
        dataDir = defaultDataDir();
    dataDir = QFileInfo(dataDir).absoluteFilePath();   // once, before anything is stored with it

    if (mode == Mode::Stop)
        return runStop();
    if (mode == Mode::Usage) {
        std::fputs("usage : plenord [--service] [dossier de données]\n        plenord --stop\n", stderr);
        return 1;
    }
    return runServer(mode, dataDir);
}
