// The desktop program's owner of the server: start, stop and recording imports off the GUI thread.
//
// Everything public is called on the GUI thread, and the signals are emitted there. Starts and
// stops run on one worker thread, imports on another; their results come back to the GUI
// thread as queued calls on the controller, so completions still pending when the controller
// is destroyed are dropped with it.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class Pipeline;
struct ImportRequest;

class ServerController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerController)
public:
    enum class State { Stopped, Starting, Running, Stopping };
    Q_ENUM(State)

    explicit ServerController(const QString& dataDir, QObject* parent = nullptr);
    // Cancels an import, waits for the worker threads and stops a server that still runs.
    ~ServerController() override;

    State state() const { return state_; }
    QString dataDir() const { return dataDir_; }
    QString settingsFilePath() const;
    bool isImporting() const { return importing; }

public Q_SLOTS:
    void start();
    void stop();
    void importRecording(QString filePath, QString participants, bool useAi);

Q_SIGNALS:
    // detail: "port/route" when Running after a start, the failure text after a failed start.
    void stateChanged(ServerController::State state, QString detail);
    void importFinished(bool ok, QString reference, QString message);

private:
    void applyState(State result, QString detail);
    void applyStopped();
    void emitImportFinished(bool ok, QString reference, QString message);

    void runStart();
    void runStop();
    void runImportThread(ImportRequest request);

    static void joinIfHeld(std::thread& thread);

    const QString dataDir_;
    State state_ = State::Stopped;          // GUI thread only
    std::unique_ptr<Pipeline> pipeline;     // written by the worker, read after its completion
    std::thread worker;                     // one start or one stop
    std::thread importThread;
    std::atomic<bool> importing{false};
    std::atomic<bool> cancelImport{false};  // read by the running import before each chunk
};
