// Plenora: the desktop program, with the meeting server running inside it.
#include "common/log.h"
#include "common/server_lines.h"
#include "common/settings_file.h"
#include "desktop/main_window.h"
#include "desktop/named_event_notifier.h"
#include "desktop/qt_translation.h"
#include "desktop/server_controller.h"
#include "platform/allocator_arenas.h"
#include "platform/named_event.h"
#include "platform/private_files.h"
#include "platform/program_events.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include <memory>

namespace {

// Starts the process, limits it to one running instance and ties the server controller, the window
// and the log together for as long as the event loop runs. Qt and the arguments are prepared
// first, then the objects are built so that each exists before something points to it, and they
// are taken down in a fixed order. Two named events let another process act on a running instance:
// one brings its window forward, the other makes it quit.
struct Options {
    bool hidden = false;
    QString dataDir;
};

int runApplication(QApplication& app, const Options& options)
{
    bool secondInstance = false;
    std::unique_ptr<NamedMutex> instance = NamedMutex::create(ProgramEvents::kInstance, secondInstance);
    // A second start only signals the first instance's show event and leaves with 0, before it
    // touches the data directory or the log file.
    if (secondInstance) {
        if (auto show = NamedEvent::open(ProgramEvents::kShow))
            show->set();
        return 0;
    }

    makePrivateDir(options.dataDir);   // holds keys, passwords and recordings: owner only
    const QString logPath = logFilePath(options.dataDir);
    const bool logOpen = openLogFile(logPath);

    auto controller = std::make_unique<ServerController>(options.dataDir);
    auto window = std::make_unique<MainWindow>(controller.get());
    QPointer<MainWindow> guarded(window.get());
    // The sink posts the text as a queued call, so the logging code does not wait for the window.
    // The pointer is tested again inside that call because the window may be destroyed between
    // posting and running.
    setLogSink([guarded](const std::string& line) {
        if (!guarded)
            return;
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(
            guarded.data(),
            [guarded, text] {
                if (guarded)
                    guarded->appendLog(text);
            },
            Qt::QueuedConnection);
    });
    if (!logOpen)
        logMessage(ServerLine::kLogUnopened + QDir::toNativeSeparators(logPath).toStdString());

    std::string error;
    std::unique_ptr<NamedEvent> showEvent =
        NamedEvent::create(ProgramEvents::kShow, error, NamedEvent::Reset::Automatic);
    std::unique_ptr<NamedEvent> stopEvent = NamedEvent::create(ProgramEvents::kStop, error);
    auto showNotifier = std::make_unique<NamedEventNotifier>(showEvent.get());
    auto stopNotifier = std::make_unique<NamedEventNotifier>(stopEvent.get());
    QObject::connect(showNotifier.get(), &NamedEventNotifier::activated, window.get(), &MainWindow::bringToFront);
    QObject::connect(stopNotifier.get(), &NamedEventNotifier::activated, window.get(), &MainWindow::quitApplication);
    // A stop requested before this start is honoured as soon as the loop runs.
    QTimer::singleShot(0, stopNotifier.get(), &NamedEventNotifier::check);

    // Without a system tray nothing would show a hidden window: it starts minimised instead.
    if (!options.hidden)
        window->show();
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        window->showMinimized();
    controller->start();
    const int result = app.exec();

    // The sink goes first, so that no new line is posted to a dying window. Notifiers go before
    // the events they point to, and the window before the controller it uses. The mutex goes last:
    // until then a new start still counts as a second instance.
    setLogSink(LogSink());
    stopNotifier.reset();
    showNotifier.reset();
    stopEvent.reset();
    showEvent.reset();
    guarded.clear();
    window.reset();
    controller.reset();
    instance.reset();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    limitAllocatorArenas();
    FrenchSystemLocale frenchLocale;
    QApplication app(argc, argv);
    frenchLocale.settle();
    // Closing the window normally just hides it, which must not end the loop; quitting goes
    // through MainWindow::quitApplication.
    app.setQuitOnLastWindowClosed(false);
    QTranslator qtTexts;
    installQtFrench(app, qtTexts);
    app.setWindowIcon(QIcon(QStringLiteral(":/app.png")));
    app.setDesktopFileName(QStringLiteral("plenora"));   // the installed applications-menu entry
    QFile theme(QStringLiteral(":/ui/theme.qss"));
    if (theme.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(theme.readAll()));

    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    // Anything other than --hidden is taken as the data directory, and the last one wins:
    // "--hidden a b" gives b.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--hidden"))
            options.hidden = true;
        else
            options.dataDir = arguments.at(i);
    }
    if (options.dataDir.isEmpty())
        options.dataDir = defaultDataDir();
    return runApplication(app, options);
}
