// ServerController: the state changes, the three thread bodies and their queued completions.
#include "desktop/server_controller.h"

#include "common/app_settings.h"
#include "common/log.h"
#include "common/server_lines.h"
#include "common/settings_file.h"
#include "pipeline/import_request.h"
#include "pipeline/pipeline.h"
#include "pipeline/recording_import.h"

#include <QDir>
#include <QMetaObject>

#include <system_error>

namespace {

// Runs the server's start, its stop and an import on threads, so that the GUI thread does not wait
// for the work itself. A public slot checks and changes the state, joins the thread it is about to
// replace and launches a body; the body posts its result back as a queued call, which sets the
// state and emits the signal. The bodies share the pipeline pointer, which needs no lock because
// an import begins only in Running and a stop joins the import thread before its worker destroys
// the pipeline.
const QString kThreadFailed = QStringLiteral("impossible de lancer un fil d'exécution : ");

} // namespace

ServerController::ServerController(const QString& dataDir, QObject* parent) : QObject(parent), dataDir_(dataDir) {}

ServerController::~ServerController()
{
    // The flag is raised before the join so that a running import can end early. Both threads must
    // be joined before the pipeline is touched, since a start still under way may be creating it.
    cancelImport = true;
    joinIfHeld(importThread);
    joinIfHeld(worker);
    if (pipeline) {
        pipeline->stop();
        pipeline.reset();
    }
}

QString ServerController::settingsFilePath() const
{
    return QDir::toNativeSeparators(::settingsFilePath(dataDir_));
}

void ServerController::joinIfHeld(std::thread& thread)
{
    // A thread never launched or already joined is not joinable and is skipped. The join is needed
    // even when the body has ended: assigning to a std::thread that is still joinable terminates
    // the program.
    if (thread.joinable())
        thread.join();
}

void ServerController::start()
{
    if (state_ != State::Stopped)
        return;
    // The state leaves Stopped before the thread exists, so a second call returns at the check
    // above instead of launching another start.
    state_ = State::Starting;
    Q_EMIT stateChanged(State::Starting, QString());
    joinIfHeld(worker);
    try {
        worker = std::thread([this] { runStart(); });
    } catch (const std::system_error& e) {
        applyState(State::Stopped, kThreadFailed + QString::fromLocal8Bit(e.what()));
    }
}

void ServerController::runStart()
{
    AppSettings settings;
    QString error;
    State result = State::Stopped;
    QString detail;
    if (!QDir().mkpath(dataDir_)) {
        error = QStringLiteral("impossible de créer le dossier des données : ") + QDir::toNativeSeparators(dataDir_);
    } else if (loadSettings(dataDir_, settings, error)) {
        std::unique_ptr<Pipeline> previous = std::move(pipeline);
        pipeline = std::make_unique<Pipeline>(settings);
        previous.reset();
        if (pipeline->start(error)) {
            result = State::Running;
            // With port 8080 and path /x the detail reads 8080/x.
            detail = QString::number(pipeline->port()) + QString::fromStdString(settings.server.path);
        } else {
            pipeline.reset();
        }
    }
    if (result == State::Running) {
        logMessage("serveur en marche");
    } else {
        detail = error;
        logMessage(error.toStdString());
    }
    // state_ belongs to the GUI thread, so the worker hands its result over instead of writing it.
    QMetaObject::invokeMethod(
        this, [this, result, detail] { applyState(result, detail); }, Qt::QueuedConnection);
}

void ServerController::stop()
{
    if (state_ != State::Running)
        return;
    state_ = State::Stopping;
    Q_EMIT stateChanged(State::Stopping, QString());
    cancelImport = true;
    // This join blocks the GUI thread until the import has returned; without it runStop could
    // destroy the pipeline that the import is still using.
    joinIfHeld(importThread);
    joinIfHeld(worker);
    try {
        worker = std::thread([this] { runStop(); });
    } catch (const std::system_error&) {
        // Without a thread the GUI thread stops the server itself.
        runStop();
    }
}

void ServerController::runStop()
{
    logMessage(ServerLine::kStopping);
    pipeline->stop();
    pipeline.reset();
    logMessage(ServerLine::kStopped);
    QMetaObject::invokeMethod(
        this, [this] { applyStopped(); }, Qt::QueuedConnection);
}

void ServerController::importRecording(QString filePath, QString participants, bool useAi)
{
    // A refused call emits nothing: importFinished follows only an import that got past this
    // check.
    if (state_ != State::Running || importing)
        return;
    joinIfHeld(importThread);
    // Set before the launch because the thread clears it at its end; set afterwards, it could
    // overwrite that and stay true. The cancel flag is lowered here since an earlier stop leaves
    // it raised.
    importing = true;
    cancelImport = false;
    ImportRequest request;
    request.filePath = filePath;
    request.dataDir = dataDir_;
    request.participants = participants;
    request.instruction.clear();
    request.useAi = useAi;
    try {
        importThread = std::thread([this, request] { runImportThread(request); });
    } catch (const std::system_error& e) {
        importing = false;
        emitImportFinished(false, QString(), kThreadFailed + QString::fromLocal8Bit(e.what()));
    }
}

void ServerController::runImportThread(ImportRequest request)
{
    QString reference;
    QString message;
    const bool ok = runImport(pipeline.get(), request, &cancelImport, &reference, &message);
    // Cleared before the completion is queued, so that a slot of importFinished can begin the next
    // import.
    importing = false;
    QMetaObject::invokeMethod(
        this, [this, ok, reference, message] { emitImportFinished(ok, reference, message); }, Qt::QueuedConnection);
}

void ServerController::applyState(State result, QString detail)
{
    state_ = result;
    Q_EMIT stateChanged(result, detail);
}

void ServerController::applyStopped()
{
    state_ = State::Stopped;
    Q_EMIT stateChanged(State::Stopped, QString());
}

void ServerController::emitImportFinished(bool ok, QString reference, QString message)
{
    Q_EMIT importFinished(ok, reference, message);
}
