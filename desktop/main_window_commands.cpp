// MainWindow's commands and state display: chips, address, start/stop, import, template,
// learning, folders, settings, guide and About box.
#include "desktop/main_window.h"

#include "common/meeting_format.h"
#include "common/settings_file.h"
#include "desktop/corrected_report_learning.h"
#include "desktop/dashboard_page.h"
#include "desktop/import_dialog.h"
#include "desktop/message_box.h"
#include "desktop/palette.h"
#include "desktop/report_template_chooser.h"
#include "desktop/third_party_notices.h"
#include "platform/desktop_editor.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Turns the controller's state and the settings file into what the window shows, and carries out
// the commands of the sidebar, the tray and the dashboard. onStateChanged is the central update:
// from one state value it sets the server chip, both start/stop controls, the import buttons, the
// address line and the dashboard, then has the AI chip refreshed. Starting and stopping only call
// the controller, and the display follows from its signal. Dialogs run nested event loops, so the
// import command checks the state again after them.
const QString kRed = Palette::name(Palette::kRed);
const QString kAmber = Palette::name(Palette::kAmber);
const QString kGreen = Palette::name(Palette::kGreen);
const QString kBlue = Palette::name(Palette::kBlue);
const QString kImportTitle = QStringLiteral("Importer un enregistrement");
constexpr int kChipLength = 60;

// The status cut for the header chip: at a space, so that no path or word is cut in its middle.
QString chipText(const QString& status)
{
    if (status.size() <= kChipLength)
        return status;
    // One character more than the limit is taken, so that a word ending exactly at character 60 is
    // kept whole when a space follows it. Without a usable space the text is cut hard at 60.
    QString cut = status.left(kChipLength + 1);
    const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
    cut.truncate(space > 0 ? space : kChipLength);
    // Drops a separator left hanging by the cut: "Arrêté : " followed by one very long path is cut
    // to "Arrêté :" and ends as "Arrêté …".
    while (cut.endsWith(QLatin1Char(' ')) || cut.endsWith(QLatin1Char(':')))
        cut.chop(1);
    return cut + QStringLiteral(" …");
}

} // namespace

QString tailscaleAddress()
{
    // A /10 prefix fixes the first ten bits, so the second number of a matching address runs from
    // 64 to 127.
    const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10"));
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address.isInSubnet(subnet))
            return address.toString();
    }
    return {};
}

// The meaning of detail depends on the state: when stopped it is the reason, possibly empty, and
// when running it is what follows the colon in the server's address.
void MainWindow::onStateChanged(ServerController::State state, QString detail)
{
    // These defaults describe the stopped state; the switch replaces them for the other three.
    QString status = detail.isEmpty() ? QStringLiteral("Arrêté") : QStringLiteral("Arrêté : ") + detail;
    QString color = kRed;
    QString buttonText = QStringLiteral("▶  Démarrer le serveur");
    bool enabled = true;
    switch (state) {
    case ServerController::State::Starting:
        status = QStringLiteral("Démarrage (chargement des modèles)…");
        color = kAmber;
        // Both start/stop controls stay disabled during a transition, so that no second request is
        // made before the first has settled.
        enabled = false;
        break;
    case ServerController::State::Running:
        status = QStringLiteral("Serveur actif");
        color = kGreen;
        buttonText = QStringLiteral("■  Arrêter le serveur");
        break;
    case ServerController::State::Stopping:
        status = QStringLiteral("Arrêt en cours…");
        color = kAmber;
        enabled = false;
        break;
    default:
        break;
    }
    const bool running = state == ServerController::State::Running;
    // Looked up afresh at each state change and not watched in between: if Tailscale comes up
    // later, the address line shows it at the next change.
    const QString address = tailscaleAddress();

    // The chip gets the shortened status; its tooltip and the log page carry the full text.
    serverChip->setText(statusChipHtml(color, chipText(status)));
    serverChip->setToolTip(status);
    meetingTitle->setText(statusChipHtml(color, status));
    startStopButton->setText(buttonText);
    startStopButton->setEnabled(enabled);
    trayStartStopAction->setText(running ? QStringLiteral("Arrêter le serveur") : QStringLiteral("Démarrer le serveur"));
    trayStartStopAction->setEnabled(enabled);
    setImportEnabled(running && !controller->isImporting());
    trayIcon->setToolTip(QStringLiteral("Plenora : ") + status.left(100));

    if (address.isEmpty()) {
        addressLabel->setText(QStringLiteral("<span style='color:%1'>Tailscale n'est pas actif sur ce PC : "
                                             "le téléphone ne pourra pas le joindre.</span>")
                                  .arg(Palette::name(Palette::kErrorText)));
    } else if (running) {
        addressLabel->setText(QStringLiteral("Adresse à saisir dans l'appli du téléphone (⚙) : <b>http://%1:%2</b>")
                                  .arg(address.toHtmlEscaped(), detail.toHtmlEscaped()));
    } else {
        addressLabel->setText(QStringLiteral("Adresse Tailscale du PC : <b>%1</b>").arg(address.toHtmlEscaped()));
    }
    // The phone's address label shows detail in full, but the dashboard gets only the part before
    // the first slash: "8080/abc" becomes "8080" after the address. Whether settings remain to be
    // completed is asked only when stopped, the state in which detail holds a reason.
    dashboard->setServerInfo(running,
                             address.isEmpty() ? QString()
                                               : address + QLatin1Char(':') + detail.section(QLatin1Char('/'), 0, 0),
                             state == ServerController::State::Stopped && settingsToComplete(detail));
    refreshAiStatus();
}

void MainWindow::refreshAiStatus()
{
    // The settings are read from disk each time, so an edit made in the text editor appears here
    // at the next state change.
    AppSettings settings;
    QString error;
    loadSettings(controller->dataDir(), settings, error);
    QString provider;
    // The provider stays empty without a key for the main service, and that emptiness is what
    // turns the chip amber. The "Claude " prefix is added only when the service is not of the
    // OpenAI-compatible kind, whose model name stands alone.
    if (!settings.correction.apiKey.isEmpty()) {
        provider = settings.correction.openAiCompatible ? settings.correction.model
                                                        : QStringLiteral("Claude ") + settings.correction.model;
    }
    dashboard->setAiInfo(provider, !settings.correctionFallback.apiKey.isEmpty(), settings.privacy.enabled);
    aiChip->setText(provider.isEmpty() ? statusChipHtml(kAmber, QStringLiteral("IA non réglée"))
                                       : statusChipHtml(kBlue, QStringLiteral("IA : ") + provider));
}

// Everything but Running leads to a start. The button and the tray entry are disabled while
// starting or stopping, so a click normally arrives in a settled state.
void MainWindow::onStartStopClicked()
{
    if (controller->state() == ServerController::State::Running)
        controller->stop();
    else
        controller->start();
}

void MainWindow::setImportEnabled(bool enabled)
{
    importButton->setEnabled(enabled);
    dashboard->setImportEnabled(enabled);
}

void MainWindow::importRecording()
{
    // An import the controller would ignore is refused here, with its reason, before any dialog.
    const auto notImporting = [this] {
        if (!controller->isImporting())
            return true;
        QMessageBox::information(this, kImportTitle,
                                 QStringLiteral("Un import est déjà en cours : attendez sa fin pour en lancer un autre."),
                                 QMessageBox::Ok);
        return false;
    };
    // Asked only while the server runs: when it is stopped, the file dialog is skipped as well and
    // serverRunning below gives the reason.
    if (controller->state() == ServerController::State::Running && !notImporting())
        return;
    QString path;
    if (controller->state() == ServerController::State::Running) {
        path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Importer un enregistrement de réunion"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("Enregistrements (*.m4a *.mp3 *.wav *.wma *.aac *.flac *.ogg *.opus *.mp4 *.m4v *.mov "
                           "*.mkv *.webm *.3gp *.amr);;Tous les fichiers (*.*)"));
    }
    // The file dialog and the import dialog run nested event loops: the server may have stopped
    // meanwhile, so its state is looked at again after each.
    const auto serverRunning = [this] {
        if (controller->state() == ServerController::State::Running)
            return true;
        QMessageBox::information(this, kImportTitle, QStringLiteral("Démarrez d'abord le serveur (menu Journal)."),
                                 QMessageBox::Ok);
        return false;
    };
    // The server is checked first, so a stopped server is reported even though path is empty then.
    // A cancelled file dialog ends without a message.
    if (!serverRunning() || path.isEmpty())
        return;
    ImportDialog dialog(QFileInfo(path).fileName(), this);
    // The order matters: a cancelled dialog returns at once without a message, and the server and
    // import checks, which may each show one, run only after an acceptance.
    if (dialog.exec() != QDialog::Accepted || !serverRunning() || !notImporting())
        return;
    // Disabled before the import begins, so that neither entry can start another; onImportFinished
    // enables them again.
    setImportEnabled(false);
    controller->importRecording(path, dialog.participants(), dialog.useAi());
}

void MainWindow::onImportFinished(bool ok, QString reference, QString message)
{
    // If the server stopped during the import, the entries stay disabled until onStateChanged
    // reports it running again.
    setImportEnabled(controller->state() == ServerController::State::Running);
    if (ok) {
        showPlainMessage(this, QMessageBox::Information, kImportTitle,
                         QStringLiteral("Réunion %1 créée : la transcription est en cours, le compte rendu "
                                        "arrivera par mail comme pour une réunion enregistrée.")
                             .arg(reference));
    } else {
        showPlainMessage(this, QMessageBox::Warning, kImportTitle, QStringLiteral("Import impossible : ") + message);
    }
}

// Local lines also pass through the activity object, just as the server's lines do in appendLog.
void MainWindow::showLocalLine(const QString& line)
{
    logView->appendPlainText(line);
    activity.onLogLine(line);
}

void MainWindow::chooseTemplate()
{
    QString line;
    // The line stays empty when there is nothing to report. The template description is refreshed
    // in either case, so the dashboard matches what is on disk.
    chooseReportTemplate(this, controller->dataDir(), &line);
    if (!line.isEmpty())
        showLocalLine(line);
    refreshTemplateInfo();
}

void MainWindow::restoreTemplate()
{
    QString line;
    restoreDefaultTemplate(this, controller->dataDir(), &line);
    if (!line.isEmpty())
        showLocalLine(line);
    refreshTemplateInfo();
}

void MainWindow::refreshTemplateInfo()
{
    bool isCustom = false;
    const QString text = describeReportTemplate(controller->dataDir(), &isCustom);
    dashboard->setTemplateInfo(text, isCustom);
}

void MainWindow::showLearningMenu()
{
    QMenu menu(this);
    QAction* learn = menu.addAction(QStringLiteral("Apprendre d'un compte rendu corrigé…"));
    QAction* edit = menu.addAction(QStringLiteral("Voir et modifier le lexique…"));
    // exec returns null when the menu is closed without a choice, and then neither branch runs.
    // The actions belong to the local menu, so they stay valid for the comparisons below.
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == learn) {
        const int learned = learnFromCorrectedReport(this, controller->dataDir());
        if (learned > 0) {
            showLocalLine(QStringLiteral("lexique : %1 correction(s) apprise(s), appliquée(s) dès la prochaine réunion")
                              .arg(learned));
        }
    } else if (chosen == edit) {
        openLexiconInEditor(controller->dataDir());
    }
}

void MainWindow::openDataFolder()
{
    // fromLocalFile builds a proper file URL, so spaces, '#' or a drive letter in the path are not
    // misread as parts of a URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(controller->dataDir()));
}

void MainWindow::openMeetingFolder(const QString& reference)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(meetingFolder(controller->dataDir(), reference)));
}

void MainWindow::openSettings()
{
    openInTextEditor(controller->settingsFilePath());
}

void MainWindow::showGuide()
{
    const QString guide = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("guide/guide_utilisateur.html"));
    // Captures the path by value because the opener's callback may run after this function has
    // returned.
    const auto notFound = [this, guide] {
        showPlainMessage(this, QMessageBox::Warning, QStringLiteral("Guide"),
                         QStringLiteral("Guide introuvable : ") + QDir::toNativeSeparators(guide));
    };
    if (!QFileInfo::exists(guide)) {
        notFound();
        return;
    }
    // The opener's start is no success yet: only its end says whether a program took the guide.
    openWithDesktop(guide, this, [notFound](bool opened) {
        if (!opened)
            notFound();
    });
}

void MainWindow::showAbout()
{
    const QString notices =
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/THIRD_PARTY_NOTICES.txt")).toString();
    // The three values are filled in by a single arg call, so a '%' followed by a digit inside the
    // component list or the path is not taken for a placeholder. The component list is escaped
    // before its newlines become <br>; the other way round, the tags would show as text.
    const QString text =
        QStringLiteral(
            "<h3>Plenora</h3><p>Version %1</p><p>Reçoit l'enregistrement d'une réunion envoyé par l'appli Android "
            "Plenora Mobile, le transcrit et envoie le compte rendu par mail.</p><p><b>Fonctionnement</b><br>1. Le "
            "téléphone envoie l'audio par blocs de 30 secondes, sur le réseau Tailscale.<br>2. Le PC transcrit chaque "
            "bloc avec Whisper et sépare les voix, sans que l'audio quitte le PC.<br>3. Les noms, numéros et adresses "
            "sont masqués sur le PC.<br>4. L'IA (Gemini, ou Claude en secours) corrige le texte masqué et rédige la "
            "synthèse ; les vraies valeurs sont remises, puis le compte rendu part en PDF et en Word.</p>"
            "<p><b>Composants</b><br>%2<br><a href=\"%3\">Texte des licences</a></p>")
            .arg(QLatin1String(kAppVersion), thirdPartyComponents().join(QStringLiteral("\n")).toHtmlEscaped()
                                                 .replace(QLatin1Char('\n'), QStringLiteral("<br>")),
                 notices.toHtmlEscaped());
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("À propos de Plenora"));
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setTextFormat(Qt::RichText);
    // Makes the licence link in the text clickable.
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    box.setText(text);
    QPushButton* aboutQt = box.addButton(QStringLiteral("À propos de Qt"), QMessageBox::HelpRole);
    box.addButton(QStringLiteral("Retour"), QMessageBox::AcceptRole);
    box.exec();
    // The Qt box opens only after this one has closed, since any button ends exec.
    if (box.clickedButton() == aboutQt)
        QMessageBox::aboutQt(this, QString());
}
