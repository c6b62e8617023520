// The main window offscreen: state display, AI chip, pages, log view, closing and quitting.
#include "desktop/main_window.h"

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

#include <gtest/gtest.h>

#include <algorithm>

namespace {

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

    QString chipTexts() const
    {
        QStringList texts;
        for (QLabel* chip : window->findChildren<QLabel*>(QStringLiteral("chip")))
            texts.append(chip->text());
        return texts.join(QStringLiteral(" | "));
    }

    QPushButton* startStop() const { return child<QPushButton>(QStringLiteral("primary")); }

    QTemporaryDir dir;
    std::unique_ptr<ServerController> controller;
    std::unique_ptr<MainWindow> window;
};

struct StateCase {
    const char* name;
    ServerController::State state;
    QString detail;
    QString status;
    QString color;
    QString button;
    bool enabled;
};

class MainWindowStateTest : public MainWindowTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MainWindowStateTest, ShowsTheServerState)
{
    const StateCase& c = GetParam();
    Q_EMIT controller->stateChanged(c.state, c.detail);
    QApplication::processEvents();
    EXPECT_EQ(child<QLabel>(QStringLiteral("meetingTitle"))->text(), statusChipHtml(c.color, c.status));
    EXPECT_TRUE(chipTexts().contains(statusChipHtml(c.color, c.status.left(60)))) << chipTexts().toStdString();
    EXPECT_EQ(startStop()->text(), c.button);
    EXPECT_EQ(startStop()->isEnabled(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    States, MainWindowStateTest,
    ::testing::Values(
        StateCase{"stopped", ServerController::State::Stopped, "", "Arrêté", "#e5484d", "▶  Démarrer le serveur", true},
        StateCase{"failed_start_with_a_long_error", ServerController::State::Stopped,
                  "impossible d'ouvrir le port 8765 (déjà utilisé ?) et bien d'autres choses encore à dire",
                  "Arrêté : impossible d'ouvrir le port 8765 (déjà utilisé ?) et bien d'autres choses encore à dire",
                  "#e5484d", "▶  Démarrer le serveur", true},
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
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, QString());
    EXPECT_TRUE(chipTexts().contains(statusChipHtml("#2f6bff", "IA : Claude claude-x"))) << chipTexts().toStdString();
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

TEST_F(MainWindowTest, ClosingHidesOrMinimisesUntilQuitting)
{
    window->show();
    QCloseEvent close;
    QApplication::sendEvent(window.get(), &close);
    EXPECT_FALSE(close.isAccepted()) << "the server keeps running";
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(window->isVisible()) << "the tray icon brings it back";
    } else {
        EXPECT_TRUE(window->isVisible()) << "no tray to bring a hidden window back";
        EXPECT_TRUE(window->isMinimized());
    }

    window->bringToFront();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    window->quitApplication();
    QCloseEvent last;
    QApplication::sendEvent(window.get(), &last);
    EXPECT_TRUE(last.isAccepted());
}

// Every label that shows text received from outside (log lines, settings, server messages)
// shows its markup as written: either it is a plain-text label, or the text was escaped.
TEST_F(MainWindowTest, OutsideTextsWithMarkupAreShownAsWritten)
{
    QSettings ini(dir.filePath("plenord.ini"), QSettings::IniFormat);
    ini.setValue("claude/api_key", "sk-test");
    ini.setValue("claude/model", "<i>modèle</i>");
    ini.sync();
    window->appendLog(QStringLiteral("12:00:00  réunion 7 : bloc 1 reçu"));
    window->appendLog(QStringLiteral("réunion <u>x</u> terminée (9 blocs transcrits, 0 en échec) : production"));
    window->appendLog(QStringLiteral("réunion <u>x</u> : intervenants non séparés (<i>raison</i>)"));
    window->appendLog(QStringLiteral("réunion <u>x</u> : correction du texte par <i>service</i>..."));
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, QStringLiteral("port <i>8765</i> occupé"));
    QApplication::processEvents();

    int shown = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (!text.contains(QStringLiteral("<i>")) && !text.contains(QStringLiteral("<u>")))
            continue;
        ++shown;
        const bool rendersMarkup = label->textFormat() == Qt::RichText
                                   || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        EXPECT_FALSE(rendersMarkup) << text.toStdString();
    }
    EXPECT_GE(shown, 4) << "the live hint, a step detail, the AI card and the correction step carry the texts";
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
    const QStringList system = {"libstdc++", "libm.", "libgcc_s", "libc.", "ld-linux", "libdl", "libpthread", "librt"};
    int needed = 0;
    const QRegularExpression library(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]"));
    for (auto it = library.globalMatch(dynamic); it.hasNext();) {
        const QString name = it.next().captured(1);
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
            return font.isValid() && font.supportsCharacter(uint(glyph));
        });
        EXPECT_TRUE(found) << "U+" << std::hex << uint(glyph);
    }
}

TEST(StatusChip, EscapesItsText)
{
    EXPECT_EQ(statusChipHtml("#22b35e", "<b>actif</b> & prêt"),
              "<span style='color:#22b35e'>●</span>&nbsp; &lt;b&gt;actif&lt;/b&gt; &amp; prêt");
}

} // namespace
