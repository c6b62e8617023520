// The import command with a real server: a server that stops while the import dialog is open
// gives the "start the server first" box instead of dropping the import without a word, and an
// import asked while one runs is refused with its reason before any dialog.
#include "desktop/main_window.h"

#include "controller_fixture.h"
#include "modal_driver.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QDataStream>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Settings of a server that starts, in data, with their instruction file in dir.
void writeServerSettings(const QTemporaryDir& dir, const QString& data)
{
    const QString prompt = dir.filePath("prompt.txt");
    QFile file(prompt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("consigne");
    file.close();
    writeIni(data, completeIni(prompt));
}

TEST(MainWindowImportTest, ServerStoppedDuringTheImportDialogIsSaid)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("donnees");
    writeServerSettings(dir, data);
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

// A WAV file of silence: 16 kHz mono 16-bit.
void writeSilence(const QString& path, int seconds)
{
    const quint32 bytes = quint32(seconds) * 16000 * 2;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    file.write(QByteArray(int(bytes), '\0'));
}

TEST(MainWindowImportTest, BothEntriesWaitForTheRunningImportAndSayWhy)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("donnees");
    writeServerSettings(dir, data);
    const QString recording = dir.filePath("reunion.wav");
    writeSilence(recording, 120);

    ServerController controller(data);
    MainWindow window(&controller);
    ASSERT_TRUE(startAndWait(controller).contains(QLatin1Char('/')));
    QList<QPushButton*> entries;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text().contains(QStringLiteral("Importer")))
            entries.append(button);
    }
    ASSERT_EQ(entries.size(), 2) << "the sidebar's and the dashboard's";
    for (QPushButton* entry : entries)
        EXPECT_TRUE(entry->isEnabled()) << entry->text().toStdString();
    QSignalSpy imports(&controller, &ServerController::importFinished);

    const ModalDriver::Step accept = [](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->accept(); };
    {
        ModalDriver first({ModalDriver::pickFile(recording), accept});
        QMetaObject::invokeMethod(&window, "importRecording");
        ASSERT_EQ(first.seen.size(), 2) << first.seen.join("\n").toStdString();
    }
    ASSERT_TRUE(controller.isImporting()) << "two minutes of audio take a while to cut";
    for (QPushButton* entry : entries)
        EXPECT_FALSE(entry->isEnabled()) << entry->text().toStdString();

    // Asked all the same (a shortcut, a second click): refused, and no file dialog.
    ModalDriver second({ModalDriver::press(QMessageBox::Ok)});
    QMetaObject::invokeMethod(&window, "importRecording");
    ASSERT_EQ(second.seen.size(), 1);
    EXPECT_EQ(second.seen.at(0), QStringLiteral("Importer un enregistrement | Un import est déjà en cours : attendez sa "
                                                "fin pour en lancer un autre."));

    ModalDriver result({ModalDriver::press(QMessageBox::Ok)});
    ASSERT_TRUE(imports.wait(60000));
    EXPECT_TRUE(imports.at(0).at(0).toBool()) << imports.at(0).at(2).toString().toStdString();
    QApplication::processEvents();
    for (QPushButton* entry : entries)
        EXPECT_TRUE(entry->isEnabled()) << entry->text().toStdString();
    stopAndWait(controller);
}

} // namespace
