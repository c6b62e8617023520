// The import command with a real server: a server that stops while the import dialog is open
// gives the "start the server first" box instead of dropping the import without a word.
#include "desktop/main_window.h"

#include "controller_fixture.h"
#include "modal_driver.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MainWindowImportTest, ServerStoppedDuringTheImportDialogIsSaid)
{
    QTemporaryDir dir;
    const QString prompt = dir.filePath("prompt.txt");
    QFile file(prompt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("consigne");
    file.close();
    const QString data = dir.filePath("donnees");
    writeIni(data, completeIni(prompt));
    const QString recording = dir.filePath("reunion.m4a");
    QFile audio(recording);
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("audio");
    audio.close();

    ServerController controller(data);
    MainWindow window(&controller);
    ASSERT_TRUE(startAndWait(controller).contains(QLatin1Char('/')));
    ASSERT_EQ(controller.state(), ServerController::State::Running);
    QSignalSpy imports(&controller, &ServerController::importFinished);

    // In the import dialog: stop the server, and accept once it has stopped.
    const ModalDriver::Step stopThenAccept = [&controller](QWidget* dialog) {
        if (controller.state() == ServerController::State::Running)
            controller.stop();
        else if (controller.state() == ServerController::State::Stopped)
            qobject_cast<QDialog*>(dialog)->accept();
    };
    ModalDriver driver({ModalDriver::pickFile(recording), stopThenAccept, ModalDriver::press(QMessageBox::Ok)});
    QMetaObject::invokeMethod(&window, "importRecording");

    ASSERT_EQ(driver.seen.size(), 3) << driver.seen.join("\n").toStdString();
    EXPECT_EQ(driver.seen.at(1), QStringLiteral("dialog: Importer un enregistrement"));
    EXPECT_EQ(driver.seen.at(2), QStringLiteral("Importer un enregistrement | Démarrez d'abord le serveur (menu Journal)."));
    EXPECT_FALSE(controller.isImporting());
    QApplication::processEvents();
    EXPECT_EQ(imports.count(), 0);
}

} // namespace
