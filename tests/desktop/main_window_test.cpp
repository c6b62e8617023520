// The main window offscreen: state display, AI chip, pages, log view, closing and quitting.
#include "desktop/main_window.h"

#include "common/settings_file.h"
#include "desktop/server_controller.h"
#include "desktop/third_party_notices.h"
#include "modal_driver.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Drives a real main window offscreen and reads back what it shows. Each window test gets a new
// controller and window over an empty temporary folder, then plays the server's part: it emits the
// controller's signal, appends log lines or invokes a slot by name, and reads labels and buttons
// found by object name or text. A box that blocks is answered by a ModalDriver, which must be
// built before the call that opens the box. The last three tests need no window and check linked
// libraries, fonts and escaping.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = std::make_unique<ServerController>(dir.path());
        window = std::make_unique<MainWindow>(controller.get());
    }

    template <typename T>
    T* child(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    // Several labels share the object name "chip"; joining their texts lets a test look for one
    // with contains(), whatever its place.
    QString chipTexts() const
    {
        QStringList texts;
        for (QLabel* chip : window->findChildren<QLabel*>(QStringLiteral("chip")))
            texts.append(chip->text());
        return texts.join(QStringLiteral(" | "));
    }

    QPushButton* startStop() const { return child<QPushButton>(QStringLiteral("primary")); }

    QList<QPushButton*> importEntries() const
    {
        QList<QPushButton*> entries;
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text().contains(QStringLiteral("Importer")))
                entries.append(button);
        }
        return entries;
    }

    // The dashboard's server card, "title | text".
    QString serverCard() const
    {
        // Several cards can hold a "statusTitle", so the right one is told by the start of its
        // text, and its hint is sought under the same parent.
        for (QLabel* title : window->findChildren<QLabel*>(QStringLiteral("statusTitle"))) {
            if (title->text().startsWith(QStringLiteral("Connexion serveur")))
                return title->text() + QStringLiteral(" | ")
                       + title->parentWidget()->findChild<QLabel*>(QStringLiteral("hint"))->text();
        }
        return QString();
    }

    // Members are destroyed in reverse order: the window, then the controller it points to, then
    // the folder. Keep the window last.
    QTemporaryDir dir;
    std::unique_ptr<ServerController> controller;
    std::unique_ptr<MainWindow> window;
};

// One row holds the two arguments of stateChanged, then what the window must show. A row that
// stops before chip leaves it empty, and the chip must then show the whole status.
struct StateCase {
    const char* name;
    ServerController::State state;
    QString detail;
    QString status;
    QString color;
    QString button;
    bool enabled;
    QString chip;   // the status as the header chip shows it, when it differs
};

class MainWindowStateTest : public MainWindowTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MainWindowStateTest, ShowsTheServerState)
{
    const StateCase& c = GetParam();
    // The state reaches the window through the signal's arguments, so no server has to start, load
    // models or fail for real.
    Q_EMIT controller->stateChanged(c.state, c.detail);
    QApplication::processEvents();
    EXPECT_EQ(child<QLabel>(QStringLiteral("meetingTitle"))->text(), statusChipHtml(c.color, c.status));
    EXPECT_TRUE(chipTexts().contains(statusChipHtml(c.color, c.chip.isEmpty() ? c.status : c.chip)))
        << chipTexts().toStdString();
    EXPECT_EQ(startStop()->text(), c.button);
    EXPECT_EQ(startStop()->isEnabled(), c.enabled);
    // The sidebar's and the dashboard's import entries follow the same state.
    const QList<QPushButton*> imports = importEntries();
    // Fatal, because an empty list would let the loop below pass without checking a button.
    ASSERT_EQ(imports.size(), 2);
    for (QPushButton* entry : imports)
        EXPECT_EQ(entry->isEnabled(), c.state == ServerController::State::Running) << entry->text().toStdString();
}

// Starting and stopping keep the start text but disable the button. A stopped state with an error
// gives "Arrêté : " plus the error, and without one "Arrêté" alone; the running row's detail
// "8765/api/chunk" is not shown in "Serveur actif". The long error stays whole in the title while
// the chip cuts it after "(déjà utilisé ?)".
INSTANTIATE_TEST_SUITE_P(
    States, MainWindowStateTest,
    ::testing::Values(
        StateCase{"stopped", ServerController::State::Stopped, "", "Arrêté", "#e5484d", "▶  Démarrer le serveur", true},
        StateCase{"failed_start_with_a_long_error", ServerController::State::Stopped,
                  "impossible d'ouvrir le port 8765 (déjà utilisé ?) et bien d'autres choses encore à dire",
                  "Arrêté : impossible d'ouvrir le port 8765 (déjà utilisé ?) et bien d'autres choses encore à dire",
                  "#e5484d", "▶  Démarrer le serveur", true, "Arrêté : impossible d'ouvrir le port 8765 (déjà utilisé ?) …"},
        StateCase{"starting", ServerController::State::Starting, "", "Démarrage (chargement des modèles)…", "#f0a020",
                  "▶  Démarrer le serveur", false},
        StateCase{"running", ServerController::State::Running, "8765/api/chunk", "Serveur actif", "#22b35e",
                  "■  Arrêter le serveur", true},
        StateCase{"stopping", ServerController::State::Stopping, "", "Arrêt en cours…", "#f0a020", "▶  Démarrer le serveur",
                  false}),
    rowName);

TEST_F(MainWindowTest, MissingSettingsAreCreatedAndTheAiChipSaysSo)
{
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("plenord.ini"))) << "the window reads, hence creates, the settings";
    EXPECT_TRUE(chipTexts().contains("IA non réglée"));

    QSettings ini(dir.filePath("plenord.ini"), QSettings::IniFormat);
    ini.setValue("claude/api_key", "sk-test");
    ini.setValue("claude/model", "claude-x");
    ini.sync();
    // The state itself is not new: the signal makes the window refresh its chips. No events are
    // processed before the check, so the refresh must happen while the signal is delivered.
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, QString());
    EXPECT_TRUE(chipTexts().contains(statusChipHtml("#2f6bff", "IA : Claude claude-x"))) << chipTexts().toStdString();
}

// The first start stops on a settings file to complete: the dashboard points to "Paramètres",
// the chip keeps whole words, the Journal keeps the whole text with the list of settings.
TEST_F(MainWindowTest, SettingsToCompleteAreSaidWhereTheUserCanAct)
{
    AppSettings settings;
    QString error;
    // Takes the real error from the settings file the window has just created, so the test uses
    // the text users get.
    ASSERT_FALSE(loadSettings(dir.path(), settings, error));
    ASSERT_TRUE(error.startsWith(QStringLiteral("réglages à compléter dans "))) << error.toStdString();
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, error);

    EXPECT_EQ(serverCard(), QStringLiteral("Connexion serveur : serveur arrêté | Fichier de réglages à compléter : "
                                           "ouvrez « Paramètres »"));
    QLabel* chip = window->findChildren<QLabel*>(QStringLiteral("chip")).value(0);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), statusChipHtml("#e5484d", QStringLiteral("Arrêté : réglages à compléter dans …")));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Arrêté : ") + error);
    EXPECT_EQ(child<QLabel>(QStringLiteral("meetingTitle"))->text(), statusChipHtml("#e5484d", QStringLiteral("Arrêté : ") + error));

    // Another reason for the same state must bring the ordinary hint back: the advice follows the
    // latest error, not an earlier one.
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, QStringLiteral("impossible d'ouvrir le port 8765"));
    EXPECT_EQ(serverCard(), QStringLiteral("Connexion serveur : serveur arrêté | Démarrez-le depuis le menu Journal"));
}

TEST_F(MainWindowTest, PagesSwitchTheirTitle)
{
    window->showPage(1);
    EXPECT_EQ(child<QLabel>(QStringLiteral("pageTitle"))->text(), "Journal du serveur");
    window->showPage(0);
    EXPECT_EQ(child<QLabel>(QStringLiteral("pageTitle"))->text(), "Tableau de bord");
}

TEST_F(MainWindowTest, LogViewKeepsTheNewestTwoThousandLines)
{
    for (int i = 1; i <= 2100; ++i)
        window->appendLog(QStringLiteral("12:00:00  ligne %1").arg(i));
    const QString text = child<QPlainTextEdit>(QStringLiteral("log"))->toPlainText();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_EQ(lines.first(), "12:00:00  ligne 101");
    EXPECT_EQ(lines.last(), "12:00:00  ligne 2100");
}

struct CloseCase {
    const char* name;
    const char* answer;   // the button pressed, nullptr: Escape
    bool quits;
};

class MainWindowCloseTest : public MainWindowTest, public ::testing::WithParamInterface<CloseCase> {};

// Without a tray (offscreen) a hidden window could not be found again and nothing would quit:
// closing asks once whether to quit, which stops the server, or to minimise.
TEST_P(MainWindowCloseTest, ClosingWithoutATrayAsksToQuitOrMinimise)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    const CloseCase& c = GetParam();
    window->show();
    // Runs while the box is open. Buttons are matched by their shown text; a row without an answer
    // falls through to reject(), which is how Escape closes a dialog.
    const ModalDriver::Step answer = [&c](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        for (QAbstractButton* button : box->buttons()) {
            if (c.answer && button->text() == QString::fromUtf8(c.answer)) {
                button->click();
                return;
            }
        }
        box->reject();
    };
    ModalDriver driver({answer});
    QCloseEvent close;
    // Returns once the box has been answered. The event then carries the outcome: accepted lets
    // the window close, ignored keeps it.
    QApplication::sendEvent(window.get(), &close);

    ASSERT_EQ(driver.seen.size(), 1);
    EXPECT_TRUE(driver.seen.at(0).startsWith(QStringLiteral("Fermer Plenora | ")));
    EXPECT_TRUE(driver.seen.at(0).contains(QStringLiteral("Quitter arrête le serveur")));
    EXPECT_EQ(close.isAccepted(), c.quits);
    if (!c.quits) {
        EXPECT_TRUE(window->isVisible()) << "the taskbar still shows it";
        EXPECT_TRUE(window->isMinimized());
        window->bringToFront();
        EXPECT_FALSE(window->isMinimized());
    }
}

// Escape must give the same result as "Réduire": dismissing the box without choosing may not stop
// the server.
INSTANTIATE_TEST_SUITE_P(Answers, MainWindowCloseTest,
                         ::testing::Values(CloseCase{"quit", "Quitter", true}, CloseCase{"minimise", "Réduire", false},
                                           CloseCase{"escape_minimises", nullptr, false}),
                         rowName);

TEST_F(MainWindowTest, ClosingAfterQuitIsAccepted)
{
    window->show();
    window->quitApplication();
    ModalDriver driver({});
    QCloseEvent last;
    QApplication::sendEvent(window.get(), &last);
    EXPECT_TRUE(last.isAccepted());
    EXPECT_TRUE(driver.seen.isEmpty()) << "nothing more is asked";
}

// Every label that shows text received from outside (log lines, settings, server messages)
// shows its markup as written: either it is a plain-text label, or the text was escaped.
TEST_F(MainWindowTest, OutsideTextsWithMarkupAreShownAsWritten)
{
    QSettings ini(dir.filePath("plenord.ini"), QSettings::IniFormat);
    ini.setValue("claude/api_key", "sk-test");
    ini.setValue("claude/model", "<i>modèle</i>");
    ini.sync();
    // This line starts a meeting in the live view. The three after it bring markup in the
    // meeting's key, in a step's reason and in the name of the AI service.
    window->appendLog(QStringLiteral("12:00:00  réunion 7 : bloc 1 reçu"));
    window->appendLog(QStringLiteral("réunion <u>x</u> terminée (9 blocs transcrits, 0 en échec) : production"));
    window->appendLog(QStringLiteral("réunion <u>x</u> : intervenants non séparés (<i>raison</i>)"));
    window->appendLog(QStringLiteral("réunion <u>x</u> : correction du texte par <i>service</i>..."));
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, QStringLiteral("port <i>8765</i> occupé"));
    QApplication::processEvents();

    int shown = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // An escaped text reads "&lt;i&gt;" here and is skipped, as a label may render that. The
        // labels that remain hold raw tags, so they must be shown as plain text.
        const QString text = label->text();
        if (!text.contains(QStringLiteral("<i>")) && !text.contains(QStringLiteral("<u>")))
            continue;
        ++shown;
        const bool rendersMarkup = label->textFormat() == Qt::RichText
                                   || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        EXPECT_FALSE(rendersMarkup) << text.toStdString();
    }
    // Without a minimum, a window showing none of these texts would pass the loop above.
    EXPECT_GE(shown, 4) << "the live hint, a step detail, the AI card and the correction step carry the texts";
}

struct GuideCase {
    const char* name;
    bool guideInstalled;
    const char* opener;   // the xdg-open found on the PATH: a shell script's body, nullptr: none
    bool notFound;
};

// "Aide" hands the guide to the desktop's opener; when the opener is missing or cannot open it,
// the user is told where the guide is. One test for all cases: the guide lies beside the test
// program, shared by every process of it.
TEST_F(MainWindowTest, GuideOpensOrSaysWhereItIs)
{
    // The order counts: the row without the guide comes first, because the file written for the
    // second row stays for the later ones. sleep needs its full path since PATH then holds nothing
    // but the test's folder, and its 3 s outlast the 500 ms wait, so that opener is still running
    // when the result is read.
    const GuideCase cases[] = {
        {"guide_missing", false, "exit 0", true},
        {"opened", true, "exit 0", false},
        {"opener_still_showing_it", true, "/bin/sleep 3", false},
        {"nothing_can_open_it", true, "exit 3", true},
        {"no_opener", true, nullptr, true},
    };
    const QString guide = QDir(QCoreApplication::applicationDirPath()).filePath("guide/guide_utilisateur.html");
    ASSERT_FALSE(QFileInfo::exists(guide)) << "the test installs the guide itself";
    const QByteArray path = qgetenv("PATH");
    for (const GuideCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.guideInstalled && !QFileInfo::exists(guide)) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(guide).absolutePath()));
            QFile file(guide);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<html><body>Guide</body></html>");
        }
        QTemporaryDir bin;
        const QString opened = bin.filePath("opened");
        if (c.opener) {
            QFile opener(bin.filePath("xdg-open"));
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            // The script records its argument before running the row's body, so the test sees what
            // was handed over even when the script then ends with "exit 3".
            opener.write("#!/bin/sh\necho \"$1\" > '" + opened.toUtf8() + "'\n" + QByteArray(c.opener) + "\n");
            // Closing writes the text out, and Linux refuses to run a file that is still open for
            // writing.
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Replaces PATH instead of adding to it, or the row without an opener could find the
        // machine's own xdg-open.
        qputenv("PATH", bin.path().toUtf8());

        ModalDriver driver({ModalDriver::press(QMessageBox::Ok)});
        QMetaObject::invokeMethod(window.get(), "showGuide");
        // An expected box may come after the opener has run, so it is awaited for up to 5 s. Where
        // none is expected there is no event to wait for, and 500 ms give a wrong one time to
        // appear.
        if (c.notFound)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !driver.seen.isEmpty(); }, 5000));
        else
            QTest::qWait(500);
        // PATH belongs to the whole process. The loop's fatal checks run while it has its own
        // value, so leaving the test early does not leave it changed.
        qputenv("PATH", path);

        const QStringList expected = {QStringLiteral("Guide | Guide introuvable : ") + QDir::toNativeSeparators(guide)};
        EXPECT_EQ(driver.seen, c.notFound ? expected : QStringList());
        QFile handed(opened);
        EXPECT_EQ(handed.exists(), c.opener && c.guideInstalled) << "a missing guide is not handed over";
        if (handed.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(QString::fromUtf8(handed.readAll()).trimmed(), QDir::toNativeSeparators(guide));
        }
    }
    QFile::remove(guide);
    QDir().rmdir(QFileInfo(guide).absolutePath());
}

TEST_F(MainWindowTest, AboutBoxListsTheNoticesComponents)
{
    const QStringList components = thirdPartyComponents();
    ASSERT_GE(components.size(), 10) << "the notices file is compiled in";
    ModalDriver driver({ModalDriver::reject()});
    QMetaObject::invokeMethod(window.get(), "showAbout");
    ASSERT_EQ(driver.seen.size(), 1);
    for (const QString& component : components)
        EXPECT_TRUE(driver.seen.at(0).contains(component.toHtmlEscaped())) << component.toStdString();
    EXPECT_FALSE(driver.seen.at(0).contains(QStringLiteral("miniz"))) << "a library this build does not link";
    EXPECT_TRUE(components.at(0).startsWith(QStringLiteral("Qt ") + QLatin1String(qVersion()) + QStringLiteral(" ")));
}

// Each library the program links is named in the notices, so that a new dependency cannot be
// shipped without its notice.
TEST(ThirdPartyNotices, NameEveryLibraryTheProgramLinks)
{
    QProcess readelf;
    // The dynamic section has one NEEDED entry for each library the program links directly;
    // libraries that those load in turn are not in it.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(PLENORA_PATH)});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    const QString listed = thirdPartyComponents().join(QLatin1Char('\n'));
    const QList<QPair<QString, QString>> owners = {
        {"libQt6", "Qt "}, {"libavformat", "FFmpeg"}, {"libavcodec", "FFmpeg"}, {"libswresample", "FFmpeg"},
        {"libavutil", "FFmpeg"}, {"libopus", "Opus"}, {"libogg", "libogg"}, {"libzip", "libzip"},
        {"libcpp-httplib", "cpp-httplib"}, {"libwhisper", "whisper.cpp"}, {"libggml", "ggml"}, {"libllama", "llama.cpp"},
        {"libonnxruntime", "ONNX Runtime"}, {"libsherpa-onnx", "sherpa-onnx"}, {"libsqlite3", "SQLite"},
        {"libssl", "OpenSSL"}, {"libcrypto", "OpenSSL"}};
    // The dots matter: "libc" without one would also skip libcrypto and libcpp-httplib, and their
    // notices would go unchecked.
    const QStringList system = {"libstdc++", "libm.", "libgcc_s", "libc.", "ld-linux", "libdl", "libpthread", "librt"};
    int needed = 0;
    // Captures "libzip.so" from a line such as "(NEEDED) Shared library: [libzip.so]". The dot
    // does not match a line break, so a match stays within its line.
    const QRegularExpression library(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    for (auto it = library.globalMatch(dynamic); it.hasNext();) {
        const QString name = it.next().captured(1);
        // Counted before system libraries are skipped, so the final check shows that readelf's
        // output was understood; an empty output would pass the loop.
        ++needed;
        if (std::any_of(system.begin(), system.end(), [&](const QString& s) { return name.startsWith(s); }))
            continue;
        const auto owner = std::find_if(owners.begin(), owners.end(), [&](const auto& o) { return name.startsWith(o.first); });
        ASSERT_NE(owner, owners.end()) << name.toStdString() << " is linked but has no notice";
        EXPECT_TRUE(listed.contains(owner->second)) << name.toStdString();
    }
    EXPECT_GT(needed, 10);
}

// The glyphs of the sidebar and of the dashboard need a font that has them, or they show as
// empty boxes: the setup installs one.
TEST(WindowGlyphs, EveryGlyphHasAnInstalledFont)
{
    const QList<char32_t> glyphs = {0x1F3E0, 0x2B06, 0x1F4C4, 0x1F465, 0x1F9E0, 0x2699, 0x1F4DC, 0x2753, 0x2139,
                                    0x1F4C2, 0x1F399, 0x1F512, 0x26A1, 0x26A0, 0x25B6, 0x25A0, 0x25CF};
    QList<QRawFont> fonts;
    for (const QString& family : QFontDatabase::families())
        fonts.append(QRawFont::fromFont(QFont(family)));
    for (char32_t glyph : glyphs) {
        const bool found = std::any_of(fonts.begin(), fonts.end(), [&](const QRawFont& font) {
            // A family may give no usable raw font, hence isValid() first. The code is passed as
            // uint because 0x1F3E0 and others above 0xFFFF do not fit in one QChar.
            return font.isValid() && font.supportsCharacter(uint(glyph));
        });
        EXPECT_TRUE(found) << "U+" << std::hex << uint(glyph);
    }
}

TEST(StatusChip, EscapesItsText)
{
    // The dot and its colour remain markup, while "<", ">" and "&" in the text become entities.
    EXPECT_EQ(statusChipHtml("#22b35e", "<b>actif</b> & prêt"),
              "<span style='color:#22b35e'>●</span>&nbsp; &lt;b&gt;actif&lt;/b&gt; &amp; prêt");
}

} // namespace
