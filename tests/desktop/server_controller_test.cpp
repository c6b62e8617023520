// The server controller around a real Pipeline with the stand-in Whisper model: starts that
// succeed and fail, stops, imports, a stop during an import, and destruction while running.
#include "desktop/server_controller.h"

#include "controller_fixture.h"

#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {


// Each test gets a fresh temporary folder and a log capture that is already listening when the
// test body builds its controller. Tests write the settings first, then build a controller as a
// local variable, so it is gone before the fixture's folder and event list are.
class ServerControllerTest : public ::testing::Test {
protected:
    // Just a path: the fixture leaves the folder uncreated, which lets a failed-start case put a
    // plain file in its place.
    QString dataDir() const { return dir.filePath("donnees"); }

    // A settings file that loads: the stand-in model, port 0, every outside host on loopback.
    Ini completeIni() const { return ::completeIni(prompt); }
    void writeIni(const Ini& values) const { ::writeIni(dataDir(), values); }

    void SetUp() override
    {
        // completeIni() passes this path on, so it has to be set before a test body asks for the
        // settings.
        prompt = dir.filePath("prompt.txt");
        QFile file(prompt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("consigne");
    }

    // Every signal of the controller, in arrival order.
    void record(ServerController& controller)
    {
        // State changes and import results share one list, so tests can check their order across
        // the two signals. The numbers are 0 Stopped, 1 Starting, 2 Running and 3 Stopping. An
        // empty detail leaves a trailing space, which trimmed() removes: "state 1 " becomes "state
        // 1". Without a context object the lambda runs in the emitting thread, and the list has no
        // lock.
        QObject::connect(&controller, &ServerController::stateChanged, [this](ServerController::State state, const QString& detail) {
            events.append(QStringLiteral("state %1 %2").arg(int(state)).arg(detail).trimmed());
        });
        // The flag prints as 1 or 0. Reference and message go in through one arg() call, so a "%1"
        // inside either text is not taken for a placeholder.
        QObject::connect(&controller, &ServerController::importFinished, [this](bool ok, const QString& reference, const QString& message) {
            events.append(QStringLiteral("import %1 %2 %3").arg(ok).arg(reference, message).trimmed());
        });
    }

    static QString media(const char* name) { return QDir(PLENORA_TEST_MEDIA_DIR).filePath(name); }

    int logged(const std::string& text) const { return capture.count(text); }

    QTemporaryDir dir;
    QString prompt;
    QStringList events;
    LogCapture capture;
};

TEST_F(ServerControllerTest, StartsOnTheBoundPortAndStops)
{
    writeIni(completeIni());
    ServerController controller(dataDir());
    record(controller);
    EXPECT_EQ(controller.settingsFilePath(), QDir::toNativeSeparators(QDir(dataDir()).filePath("plenord.ini")));

    QSignalSpy spy(&controller, &ServerController::stateChanged);
    // The second start() has to change nothing: the count of two events below would show a
    // repeated "state 1".
    controller.start();
    controller.start();
    controller.stop();   // ignored while starting
    EXPECT_EQ(controller.state(), ServerController::State::Starting);
    // wait() returns at the next emission after it is called. "state 1" must therefore have been
    // emitted inside start(), or the wait would end on it and the Running check would fail.
    ASSERT_TRUE(spy.wait(30000));
    ASSERT_EQ(controller.state(), ServerController::State::Running) << events.join("\n").toStdString();

    ASSERT_EQ(events.size(), 2) << events.join("\n").toStdString();
    EXPECT_EQ(events.at(0), QStringLiteral("state 1"));
    // The detail is the bound port followed by the path: "state 2 40123/api/chunk" gives 40123.
    // The settings ask for port 0, which lets the system choose a free one.
    const QRegularExpressionMatch running = QRegularExpression("^state 2 (\\d+)/api/chunk$").match(events.at(1));
    ASSERT_TRUE(running.hasMatch()) << events.at(1).toStdString();
    EXPECT_NE(running.captured(1).toInt(), 0) << "the port actually bound, not the setting";
    EXPECT_EQ(logged("serveur en marche"), 1);

    stopAndWait(controller);
    // mid(2) skips the two events of the start already checked.
    EXPECT_EQ(events.mid(2), QStringList({"state 3", "state 0"}));
    EXPECT_EQ(logged("arrêt en cours..."), 1);
    EXPECT_EQ(logged("serveur arrêté"), 1);

    // A second start reads the file again and takes the folder back.
    startAndWait(controller);
    EXPECT_EQ(controller.state(), ServerController::State::Running) << events.join("\n").toStdString();
    stopAndWait(controller);
}

// Declared ahead because the two types need each other: the test class takes the case as its
// parameter, and the case holds a function that takes the test class.
struct FailedStartCase;

// The case table's lambdas stand outside the class, so the protected helpers they use are made
// public here.
class FailedStartTest : public ServerControllerTest, public ::testing::WithParamInterface<FailedStartCase> {
public:
    using ServerControllerTest::completeIni;
    using ServerControllerTest::dataDir;
    using ServerControllerTest::writeIni;
    QString scratch(const char* name) const { return dir.filePath(name); }
    // Kept in the fixture rather than in the lambda, so the port stays busy after prepare()
    // returns and while the controller tries to start.
    std::unique_ptr<QTcpServer> taken;   // a port held for the start to find busy
};

struct FailedStartCase {
    const char* name;
    // Runs before the controller is built: it sets up the cause of the failure on disk or on a
    // port, then returns the exact text the controller must report.
    std::function<QString(FailedStartTest&)> prepare;   // gives the expected detail
};

const FailedStartCase kFailedStarts[] = {
    {"no settings file",
     [](FailedStartTest& f) {
         // Nothing is written here: the missing file is the cause, and the detail tells the user
         // that one was created to fill in.
         return QStringLiteral("fichier de réglages créé, à compléter : ")
             + QDir::toNativeSeparators(QDir(f.dataDir()).filePath("plenord.ini"));
     }},
    {"incomplete settings",
     [](FailedStartTest& f) {
         Ini ini = f.completeIni();
         // A single key is emptied, so the detail must list that key and no other.
         ini["mail/to"] = "";
         f.writeIni(ini);
         return QStringLiteral("réglages à compléter dans %1 : mail/to")
             .arg(QDir::toNativeSeparators(QDir(f.dataDir()).filePath("plenord.ini")));
     }},
    {"port taken",
     [](FailedStartTest& f) {
         f.taken = std::make_unique<QTcpServer>();
         // With no port given, the system picks a free one, which is then written to the settings
         // and expected in the message.
         EXPECT_TRUE(f.taken->listen(QHostAddress::LocalHost));
         Ini ini = f.completeIni();
         ini["server/port"] = QByteArray::number(f.taken->serverPort());
         f.writeIni(ini);
         return QStringLiteral("impossible d'ouvrir le port %1 (déjà utilisé ?)").arg(f.taken->serverPort());
     }},
    {"data folder is a file",
     [](FailedStartTest& f) {
         QFile file(f.dataDir());
         // Opening for writing creates the file, and it stays behind when the lambda returns, so
         // no folder can be made at that path.
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         return QStringLiteral("impossible de créer le dossier des données : ") + QDir::toNativeSeparators(f.dataDir());
     }},
    {"model missing",
     [](FailedStartTest& f) {
         Ini ini = f.completeIni();
         const QString model = f.scratch("modele.bin");
         QFile file(model);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         // The file exists but its content is no model, so the failure comes from loading it and
         // not from an incomplete setting.
         file.write("pas un modèle");
         ini["models/whisper"] = model.toUtf8();
         f.writeIni(ini);
         return QStringLiteral("chargement de whisper impossible : ") + model;
     }},
};

TEST_P(FailedStartTest, EndsStoppedWithTheReason)
{
    const QString expected = GetParam().prepare(*this);
    ServerController controller(dataDir());
    record(controller);

    EXPECT_EQ(startAndWait(controller), expected);
    EXPECT_EQ(controller.state(), ServerController::State::Stopped);
    // The whole list is compared: a failed start goes from Starting straight to Stopped, with no
    // Running or Stopping between.
    EXPECT_EQ(events, QStringList({"state 1", ("state 0 " + expected)}));
    EXPECT_EQ(logged(expected.toStdString()), 1);
    EXPECT_EQ(logged("serveur en marche"), 0);

    controller.importRecording(media("tone_35s.wav"), QString(), true);
    EXPECT_FALSE(controller.isImporting()) << "no import without a running server";
    controller.stop();
    // Import results are recorded in the same list, so an unchanged count also shows that the
    // refused import emitted nothing during the call.
    EXPECT_EQ(events.size(), 2) << "stop is ignored when stopped";
}

INSTANTIATE_TEST_SUITE_P(Starts, FailedStartTest, ::testing::ValuesIn(kFailedStarts),
                         [](const ::testing::TestParamInfo<FailedStartCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest does not accept spaces in parameter names: "port taken"
                             // becomes "port_taken". The names must stay unique after the
                             // replacement.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(ServerControllerTest, ImportsARecordingOnceAtATime)
{
    writeIni(completeIni());
    ServerController controller(dataDir());
    startAndWait(controller);
    ASSERT_EQ(controller.state(), ServerController::State::Running);
    record(controller);

    QSignalSpy finished(&controller, &ServerController::importFinished);
    controller.importRecording(media("tone_35s.wav"), "Jean, Marie", false);
    controller.importRecording(media("texte.mp3"), QString(), true);   // ignored: one import at a time
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(controller.isImporting());
    // A single result, together with the absent log line for texte.mp3 below, shows that the
    // second request was dropped and not queued.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    const QString reference = finished.at(0).at(1).toString();
    // The reference is eight digits, an underscore and six digits, as in 20260312_143005.
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}$").match(reference).hasMatch()) << reference.toStdString();
    EXPECT_EQ(finished.at(0).at(2).toString(), QString());
    EXPECT_EQ(logged("import de tone_35s.wav : blocs confiés au serveur, transcription en cours"), 1);
    EXPECT_EQ(logged("import de texte.mp3"), 0);

    // The same file is accepted now that no import is running, so this failure comes from the file
    // itself.
    controller.importRecording(media("texte.mp3"), QString(), true);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.at(1).at(0).toBool());
    EXPECT_EQ(finished.at(1).at(1).toString(), QString()) << "no reference when decoding fails";
    EXPECT_FALSE(finished.at(1).at(2).toString().isEmpty());
    EXPECT_EQ(logged("import de texte.mp3 : échec ("), 1);

    stopAndWait(controller);
    EXPECT_EQ(finished.count(), 2);
}

// The import thread is held at its first chunk until Stopping is signalled, which makes the stop
// land in mid-import whatever the machine's speed. The events and the log lines are then checked
// for order.
TEST_F(ServerControllerTest, StopDuringAnImportCancelsItFirst)
{
    writeIni(completeIni());
    ServerController controller(dataDir());
    startAndWait(controller);
    ASSERT_EQ(controller.state(), ServerController::State::Running);
    record(controller);

    // The import thread waits after its first chunk until the stop has begun on the GUI thread.
    std::mutex mutex;
    std::condition_variable stopping;
    bool stopBegun = false;
    QObject::connect(&controller, &ServerController::stateChanged, [&](ServerController::State state) {
        if (state == ServerController::State::Stopping) {
            // The flag changes under the mutex, so the change cannot slip between the waiting
            // thread's check of it and its going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            stopBegun = true;
            stopping.notify_all();
        }
    });
    LogCapture pause([&](const std::string& line) {
        // Other lines pass straight through. The word after the number keeps "bloc 10 reçu" from
        // matching.
        if (line.find(" : bloc 1 reçu") == std::string::npos)
            return;
        // Queued, so stop() runs in the controller's own thread once the test's wait below turns
        // the event loop, and not in the thread that logs.
        QMetaObject::invokeMethod(&controller, [&controller] { controller.stop(); }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(mutex);
        // The wait releases the mutex, letting the state handler take it. The predicate covers a
        // notification that came first, and the limit keeps a stop that never begins from blocking
        // the thread for good.
        stopping.wait_for(lock, std::chrono::seconds(30), [&] { return stopBegun; });
    });

    QSignalSpy changes(&controller, &ServerController::stateChanged);
    controller.importRecording(media("tone_95s.wav"), QString(), true);
    // One wait is not enough: it returns at Stopping, and the loop goes on until Stopped.
    while (controller.state() != ServerController::State::Stopped)
        ASSERT_TRUE(changes.wait(60000)) << events.join('\n').toStdString();

    ASSERT_EQ(events.size(), 3) << events.join('\n').toStdString();
    EXPECT_EQ(events.at(0), QStringLiteral("state 3"));
    const QRegularExpressionMatch import =
        QRegularExpression("^import 0 (\\d{8}_\\d{6}) import interrompu par l'arrêt du serveur$").match(events.at(1));
    // The cancelled import still carries a reference, unlike one whose decoding fails. Its result
    // arrives between "state 3" and "state 0".
    EXPECT_TRUE(import.hasMatch()) << events.at(1).toStdString();
    EXPECT_EQ(events.at(2), QStringLiteral("state 0"));

    const std::vector<std::string> lines = pause.lines();
    // Gives the index of the first line holding the text, or lines.size() when there is none.
    const auto at = [&lines](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; })
            - lines.begin();
    };
    const auto failure = at("import de tone_95s.wav : échec (import interrompu par l'arrêt du serveur)");
    ASSERT_LT(failure, static_cast<long>(lines.size()));
    // A missing line has the largest index, so this check alone would pass without it. The chain
    // closes the gap: each index must be below the next, and the last below the line count, as in
    // 4 < 5 < 7 with 8 lines.
    EXPECT_LT(failure, at("arrêt en cours..."));
    EXPECT_LT(at("arrêt en cours..."), at("serveur arrêté"));
    EXPECT_LT(at("serveur arrêté"), static_cast<long>(lines.size()));
}

TEST_F(ServerControllerTest, DestroyingWhileRunningStopsTheServerSilently)
{
    writeIni(completeIni());
    {
        ServerController controller(dataDir());
        startAndWait(controller);
        ASSERT_EQ(controller.state(), ServerController::State::Running);
    }
    // The inner block has ended, so the destructor has run on a live server. It must write neither
    // of the lines that stop() logs.
    EXPECT_EQ(logged("arrêt en cours..."), 0);
    EXPECT_EQ(logged("serveur arrêté"), 0);

    // The folder is free again for the next server.
    ServerController next(dataDir());
    startAndWait(next);
    EXPECT_EQ(next.state(), ServerController::State::Running);
}

TEST_F(ServerControllerTest, DestroyingDuringAStartWaitsForIt)
{
    writeIni(completeIni());
    {
        // Destroyed straight after start(), with no event loop turned in between.
        ServerController controller(dataDir());
        controller.start();
    }
    // The line is there although the test never waited, so the start ran to its end before the
    // destructor returned.
    EXPECT_EQ(logged("serveur en marche"), 1);
    ServerController next(dataDir());
    startAndWait(next);
    EXPECT_EQ(next.state(), ServerController::State::Running);
}

} // namespace
