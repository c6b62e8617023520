// The real window with the program's style sheet on a screen of the size the test runs with
// (1280x860 and 1024x700): it fits the screen, nothing of the dashboard is cut off or out of
// reach, the style reaches only the window's own widgets, and Qt's own texts are French.
// ManagedWindowTest runs the real program under Xvfb with the openbox window manager instead.
#include "desktop/main_window.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "desktop/dashboard_page.h"
#include "desktop/server_controller.h"
#include "desktop/tile.h"
#include "image_checks.h"
#include "support/case_table.h"
#include "support/qt_printers.h"
#include "x_display.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>

namespace {

QString screenName()
{
    const QSize size = QGuiApplication::primaryScreen()->availableGeometry().size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Renders a widget as the user would see it, kept under the build's captures folder.
QImage capture(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    QDir().mkpath(QStringLiteral(PLENORA_CAPTURE_DIR));
    image.save(QStringLiteral(PLENORA_CAPTURE_DIR "/%1_%2.png").arg(name, screenName()));
    return image;
}

int luminance(QColor colour)
{
    return (colour.red() * 299 + colour.green() * 587 + colour.blue() * 114) / 1000;
}

class WindowFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QFile theme(QStringLiteral(PLENORA_SOURCE_DIR "/desktop/resources/theme.qss"));
        ASSERT_TRUE(theme.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(theme.readAll()));
    }
    static void TearDownTestSuite() { qApp->setStyleSheet(QString()); }

    void SetUp() override
    {
        controller = std::make_unique<ServerController>(dir.path());
        window = std::make_unique<MainWindow>(controller.get());
        window->show();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Labels whose text does not fit the room the layout gave them, as "text (w x h < needed)".
    static QStringList clippedLabels(QWidget* root)
    {
        QStringList clipped;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            // A label of fixed size (the status dot) is drawn in the room it chose.
            if (!label->isVisibleTo(root) || label->text().isEmpty() || label->minimumSize() == label->maximumSize())
                continue;
            const QSize need = label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                                 : label->minimumSizeHint();
            if (label->width() < need.width() || label->height() < need.height())
                clipped.append(QStringLiteral("%1 (%2x%3 < %4x%5)")
                                   .arg(label->text().left(50))
                                   .arg(label->width())
                                   .arg(label->height())
                                   .arg(need.width())
                                   .arg(need.height()));
        }
        return clipped;
    }

    // Visible widgets that stick out of their parent.
    static QStringList outOfParent(QWidget* root)
    {
        QStringList out;
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            QWidget* parent = widget->parentWidget();
            if (!widget->isVisibleTo(root) || widget->isWindow() || !parent)
                continue;
            if (!parent->rect().contains(widget->geometry()))
                out.append(QStringLiteral("%1 %2 in %3").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                             widget->objectName(), parent->objectName()));
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<ServerController> controller;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowFitTest, WindowFitsTheScreen)
{
    const QRect available = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().width(), available.width());
    EXPECT_LE(window->frameGeometry().height(), available.height());
    EXPECT_LE(window->minimumSizeHint().width(), available.width()) << "the window can be made to fit";
    EXPECT_TRUE(clippedLabels(window.get()).isEmpty()) << clippedLabels(window.get()).join(", ").toStdString();
}

TEST_F(WindowFitTest, DashboardIsWhollyInReach)
{
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
    ASSERT_NE(scroll, nullptr);
    QWidget* page = scroll->widget();
    capture(*window, QStringLiteral("dashboard"));

    EXPECT_TRUE(clippedLabels(page).isEmpty()) << clippedLabels(page).join(", ").toStdString();
    EXPECT_TRUE(outOfParent(page).isEmpty()) << outOfParent(page).join(", ").toStdString();
    const int hidden = page->width() - scroll->viewport()->width();
    if (hidden > 0) {
        EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible()) << "what does not fit scrolls";
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), hidden);
    }
    if (window->width() >= 1280) {
        EXPECT_LE(hidden, 0) << "at the window's own width the whole width shows";
    }
    const int below = page->height() - scroll->viewport()->height();
    if (below > 0) {
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), below);
    }
}

TEST_F(WindowFitTest, LongTextsFromOutsideWrapInsteadOfWideningThePage)
{
    // A long meeting key and a long status from a failed start.
    const QString longKey = QStringLiteral("20260312_143005_") + QString(60, QLatin1Char('x'));
    window->appendLog(QStringLiteral("réunion 7 : bloc 3 reçu"));
    window->appendLog(QStringLiteral("réunion %1 terminée (3 blocs transcrits, 0 en échec) : production").arg(longKey));
    window->appendLog(QStringLiteral("réunion %1 : intervenants non séparés (%2)").arg(longKey, QString(20, QLatin1Char('y'))));
    Q_EMIT controller->stateChanged(ServerController::State::Stopped, QStringLiteral("port 8765 occupé : ") + QString(80, QLatin1Char('z')));
    settle();

    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
    capture(*window, QStringLiteral("long_texts"));
    EXPECT_TRUE(clippedLabels(window.get()).isEmpty()) << clippedLabels(window.get()).join(", ").toStdString();
    if (window->width() >= 1280) {
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    }
    EXPECT_LE(window->frameGeometry().width(), window->screen()->availableGeometry().width());
}

// A meeting whose mails failed lists its reasons under its date: they wrap in the row, so the
// page is no wider with that row than without it.
TEST_F(WindowFitTest, FailedMailReasonsWrapInTheirRow)
{
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
    auto* dashboard = window->findChild<DashboardPage*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(dashboard, nullptr);
    const int widthWithoutRows = scroll->widget()->width();
    {
        StoreConnection connection(meetingsDbPath(dir.path()), QStringLiteral("fit_fixture"));
        ASSERT_TRUE(connection.open());
        MeetingStore store(connection.database());
        ASSERT_TRUE(store.migrateSchema());
        int64_t id = 0;
        bool inserted = false;
        ASSERT_TRUE(store.insertMeeting(QStringLiteral("20260311_090000"), QStringLiteral("autre"), QString(), id, inserted));
        ASSERT_TRUE(store.setUseAi(id, true));
        ASSERT_TRUE(store.execStatements({QStringLiteral("UPDATE meeting SET status = 'REPORT_READY'")}));
        int attempts = 0;
        ASSERT_TRUE(store.markDeliveryFailed(id, DeliveryKind::Raw, QStringLiteral("SMTP « EHLO » : délai dépassé"), attempts));
        ASSERT_TRUE(store.markDeliveryFailed(
            id, DeliveryKind::Final, QStringLiteral("connexion chiffrée à 127.0.0.1:1 impossible : Connection refused"), attempts));
    }
    dashboard->refreshRecentAndStats();
    settle();
    capture(*window, QStringLiteral("failed_mail_row"));
    EXPECT_LE(scroll->widget()->width(), widthWithoutRows);
    EXPECT_TRUE(clippedLabels(scroll->widget()).isEmpty()) << clippedLabels(scroll->widget()).join(", ").toStdString();
}

TEST_F(WindowFitTest, LogViewIsFixedPitch)
{
    window->showPage(1);
    settle();
    auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("log"));
    ASSERT_NE(log, nullptr);
    window->appendLog(QStringLiteral("12:00:00  serveur en marche"));
    capture(*window, QStringLiteral("log"));
    const QFontMetrics metrics(log->font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiiiiiiii")), metrics.horizontalAdvance(QStringLiteral("MMMMMMMMMM")))
        << QFontInfo(log->font()).family().toStdString();
}

TEST_F(WindowFitTest, FileDialogKeepsQtsLookAndFrenchTexts)
{
    QFileDialog dialog(window.get(), QStringLiteral("Importer un enregistrement de réunion"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    settle();
    capture(dialog, QStringLiteral("file_dialog"));

    auto* sidebar = dialog.findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    const QImage pane = sidebar->grab().toImage();
    EXPECT_GT(luminance(pane.pixelColor(pane.width() / 2, pane.height() - 4)), 160)
        << "the window's dark sidebar rule must not reach the dialog's places pane";

    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("Voir dans :"));
    dialog.reject();
}

TEST_F(WindowFitTest, StandardButtonsAreFrench)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Texte brut, sans IA ?"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window.get());
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Oui"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Non"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Annuler"));
}

// The lines the figure of a tile value takes at the label's width, laid out as the label does.
int figureLines(QLabel* label)
{
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(label->text().section(QStringLiteral("<span"), 0, 0));
    document.setTextWidth(label->contentsRect().width());
    document.documentLayout()->documentSize();   // lays the text out
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

// The statistics and key figures keep their figure on one line at every size: "0,17 €" split
// over three lines reads as three figures.
TEST_F(WindowFitTest, TileFiguresKeepOneLine)
{
    const QStringList values = {QStringLiteral("12 345"), QStringLiteral("2 h 07"), QStringLiteral("0,17 €"),
                                QStringLiteral("0,08 €/h  <span style='font-size:10pt; color:#6b7489'>avec Gemini Flash</span>"),
                                QStringLiteral("1 min 41 s"), QStringLiteral("0,123 €  <span style='font-size:10pt; "
                                                                            "color:#6b7489'>soit 0,08 €/h</span>")};
    const QList<Tile*> tiles = window->findChildren<Tile*>();
    ASSERT_EQ(tiles.size(), 9);
    for (int i = 0; i < tiles.size(); ++i)
        tiles.at(i)->setValue(values.at(i % values.size()));
    settle();
    capture(*window, QStringLiteral("tiles"));
    for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("tileValue")))
        EXPECT_EQ(figureLines(label), 1) << label->text().toStdString() << " in " << label->width() << " px";
}

// The promo label has its gradient and the version label its own colour: their rules are not
// outweighed by the sidebar's rule for every label in it.
TEST_F(WindowFitTest, SidebarPromoAndVersionHaveTheirOwnLook)
{
    auto* promo = window->findChild<QLabel*>(QStringLiteral("promo"));
    auto* version = window->findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_TRUE(promo && version);
    const QImage image = capture(*window, QStringLiteral("sidebar"));
    const QRect promoRect(promo->mapTo(window.get(), QPoint(0, 0)), promo->size());
    // The left padding, clear of the text and of the rounded corners.
    const QColor padding = image.pixelColor(promoRect.left() + 4, promoRect.center().y());
    EXPECT_GT(padding.blue(), 200) << padding.name().toStdString() << ": the gradient starts at #2f6bff";
    EXPECT_GT(padding.blue() - padding.red(), 120) << padding.name().toStdString();

    const QRect versionRect(version->mapTo(window.get(), QPoint(0, 0)), version->size());
    int brightest = 0;
    for (int y = versionRect.top(); y <= versionRect.bottom(); ++y)
        for (int x = versionRect.left(); x <= versionRect.right(); ++x)
            brightest = qMax(brightest, luminance(image.pixelColor(x, y)));
    EXPECT_LT(brightest, 200) << "white text: the version label lost its colour";
    EXPECT_TRUE(anyPixelCloseTo(image, versionRect, QColor(QStringLiteral("#8c9bc4")), 30));
}

// Qt's file views write sizes, dates and types in French whatever the system's locale (this
// test runs with LC_ALL=C), and the C library keeps the user's locale.
TEST_F(WindowFitTest, FileViewsAreFrenchWhateverTheSystemLocale)
{
    ASSERT_EQ(qgetenv("LC_ALL"), QByteArray("C")) << "the test runs as on a system in the C locale";
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);

    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("réunions")));
    QFile file(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'a'));
    file.close();
    const QDateTime stamp(QDate(2026, 3, 12), QTime(14, 30));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    QFileSystemModel model;
    QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
    const QModelIndex root = model.setRootPath(folder.path());
    ASSERT_TRUE(loaded.wait(5000));
    QStringList rows;
    for (int row = 0; row < model.rowCount(root); ++row) {
        QStringList columns;
        for (int column = 0; column < 4; ++column)
            columns.append(model.index(row, column, root).data().toString());
        rows.append(columns.join(QStringLiteral(" | ")));
    }
    rows.sort();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.at(0).startsWith(QStringLiteral("notes.txt | 2,00 Kio | "))) << rows.at(0).toStdString();
    EXPECT_TRUE(rows.at(0).endsWith(QStringLiteral(" | 12/03/2026 14:30"))) << rows.at(0).toStdString();
    EXPECT_TRUE(rows.at(1).startsWith(QStringLiteral("réunions |  | Dossier | "))) << rows.at(1).toStdString();
}

QString text(const QRect& r)
{
    return QStringLiteral("%1x%2%3%4%5%6").arg(r.width()).arg(r.height()).arg(r.x() < 0 ? "" : "+").arg(r.x())
        .arg(r.y() < 0 ? "" : "+").arg(r.y());
}

// The real program under a window manager (openbox draws a frame of 1, 1, 20 and 5 px) on an X
// server of each size, with no tray: the frame the window manager reports fits the work area
// it reports, a panel included.
struct ManagedCase {
    const char* name;
    const char* screen;
    int panel;   // height of a panel reserving the bottom of the screen, 0: none
};

class ManagedWindowTest : public ::testing::TestWithParam<ManagedCase> {
protected:
    ~ManagedWindowTest() override
    {
        for (QProcess* process : {&program, &panel, &windowManager, &xvfb}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("HOME", home.path());   // openbox's own files
        return env;
    }

    void start(QProcess& process, const QString& name, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(name, arguments);
        ASSERT_TRUE(process.waitForStarted()) << name.toStdString();
    }

    void startDisplay(const QString& size) { startXvfb(xvfb, size, display); }

    QString x11(const QString& tool, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(10000)) << tool.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Numbers of a CARDINAL property: "xprop ... NAME(CARDINAL) = 1, 2, 3".
    QList<int> cardinals(const QStringList& arguments) const
    {
        QList<int> numbers;
        const QString out = x11("xprop", arguments).section('=', 1);
        for (const QString& part : out.split(',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            if (ok)
                numbers.append(n);
        }
        return numbers;
    }

    // The id of the top-level window of that name and class.
    QString windowId(const QString& name, const QString& windowClass) const
    {
        const QRegularExpression line(QStringLiteral("(0x[0-9a-f]+) \"%1\": \\(\"[^\"]*\" \"%2\"\\)")
                                          .arg(QRegularExpression::escape(name), QRegularExpression::escape(windowClass)));
        return line.match(x11("xwininfo", {"-root", "-tree"})).captured(1);
    }

    // The client area of a window on the screen.
    QRect clientRect(const QString& id) const
    {
        const QString info = x11("xwininfo", {"-id", id});
        const auto field = [&info](const char* label) {
            return QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label))).match(info).captured(1).toInt();
        };
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    }

    // openbox, once it has taken the screen: it names its own check window on the root.
    void startWindowManager()
    {
        start(windowManager, "openbox", {});
        QDeadlineTimer deadline(20000);
        while (!x11("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id #") && !deadline.hasExpired())
            QThread::msleep(50);
        ASSERT_TRUE(x11("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id #")) << "openbox runs";
    }

    // The display, openbox, then what the case adds (a panel), then the program; the id of its
    // main window, empty on a fatal failure.
    QString startProgram(const QString& size, const std::function<void()>& before, bool withBefore)
    {
        startDisplay(size);
        if (!HasFatalFailure())
            startWindowManager();
        if (!HasFatalFailure() && withBefore)
            before();
        if (HasFatalFailure())
            return QString();
        start(program, PLENORA_PATH, {data.path()});
        QString id;
        QDeadlineTimer deadline(20000);
        while ((id = windowId("Plenora", "Plenora")).isEmpty() && !deadline.hasExpired())
            QThread::msleep(50);
        EXPECT_FALSE(id.isEmpty()) << "the main window is on the display";
        return id;
    }

    // A window that reserves the bottom of the screen for itself, as a taskbar does.
    void startPanel(const QSize& screen, int height)
    {
        start(panel, "xmessage", {"-name", "plenora_test_panel", "-geometry",
                                  QStringLiteral("%1x%2+0+%3").arg(screen.width()).arg(height).arg(screen.height() - height),
                                  "panel"});
        QString id;
        QDeadlineTimer deadline(10000);
        while ((id = windowId("plenora_test_panel", "Xmessage")).isEmpty() && !deadline.hasExpired())
            QThread::msleep(50);
        ASSERT_FALSE(id.isEmpty()) << "the panel window";
        // Managed by openbox (it sets WM_STATE) before its reservation is set.
        deadline.setRemainingTime(20000);
        while (!x11("xprop", {"-id", id, "WM_STATE"}).contains("window state") && !deadline.hasExpired())
            QThread::msleep(50);
        // Set again until openbox has reserved it.
        deadline.setRemainingTime(20000);
        while (cardinals({"-root", "_NET_WORKAREA"}).value(3) != screen.height() - height && !deadline.hasExpired()) {
            x11("xprop", {"-id", id, "-f", "_NET_WM_STRUT", "32c", "-set", "_NET_WM_STRUT",
                          QStringLiteral("0, 0, 0, %1").arg(height)});
            x11("xprop", {"-id", id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                          QStringLiteral("0, 0, 0, %1, 0, 0, 0, 0, 0, 0, 0, %2").arg(height).arg(screen.width() - 1)});
            QThread::msleep(200);
        }
        ASSERT_EQ(cardinals({"-root", "_NET_WORKAREA"}).value(3), screen.height() - height)
            << "openbox reserved it: " << x11("xprop", {"-id", id, "WM_STATE", "_NET_WM_STRUT"}).toStdString();
    }

    QTemporaryDir data;
    QTemporaryDir runtime;
    QTemporaryDir home;
    QProcess xvfb;
    QProcess windowManager;
    QProcess panel;
    QProcess program;
    QString display;
};

using ManagedWindowClose = ManagedWindowTest;

TEST_P(ManagedWindowTest, FrameFitsTheWorkAreaOnFirstShow)
{
    const ManagedCase& c = GetParam();
    const QStringList size = QString::fromLatin1(c.screen).split('x');
    const QSize screen(size.at(0).toInt(), size.at(1).toInt());
    const QString id = startProgram(c.screen, [&] { startPanel(screen, c.panel); }, c.panel > 0);
    if (id.isEmpty())
        return;   // the failure is said
    QDeadlineTimer deadline(10000);

    // The frame is known once openbox has framed the window; the window may then still move.
    QList<int> extents;
    QRect frame;
    QRect area;
    deadline.setRemainingTime(10000);
    while (!deadline.hasExpired()) {
        extents = cardinals({"-id", id, "_NET_FRAME_EXTENTS"});
        const QList<int> work = cardinals({"-root", "_NET_WORKAREA"});
        area = QRect(work.value(0), work.value(1), work.value(2), work.value(3));
        if (extents.size() == 4) {
            const QRect client = clientRect(id);
            frame = client.adjusted(-extents.at(0), -extents.at(2), extents.at(1), extents.at(3));
            if (area.contains(frame))
                break;
        }
        QThread::msleep(100);
    }
    ASSERT_EQ(extents.size(), 4) << "openbox framed the window";
    EXPECT_GT(extents.at(2), 0) << "a title bar";
    EXPECT_TRUE(area.contains(frame)) << "frame " << text(frame).toStdString() << " work area " << text(area).toStdString();
    QThread::msleep(500);
    const QRect client = clientRect(id);
    EXPECT_TRUE(area.contains(client.adjusted(-extents.at(0), -extents.at(2), extents.at(1), extents.at(3))))
        << "still, a moment later: " << text(client).toStdString();
    if (screen.width() >= 1366 && c.panel == 0) {
        EXPECT_EQ(client.width(), 1280) << "the window's own width where it fits";
    }
}

// Without a tray, closing the window (openbox's Alt+F4) asks whether to quit or to minimise:
// minimising keeps the program, quitting ends it.
TEST_F(ManagedWindowClose, ClosingAsksThenMinimisesOrQuits)
{
    const QString id = startProgram("1366x768", [] {}, false);
    if (id.isEmpty())
        return;   // the failure is said
    QDeadlineTimer deadline(10000);
    // Framed, hence managed by openbox, before its keys are pressed.
    deadline.setRemainingTime(10000);
    while (cardinals({"-id", id, "_NET_FRAME_EXTENTS"}).size() != 4 && !deadline.hasExpired())
        QThread::msleep(50);

    const auto closeAndAnswer = [&](const QStringList& keys) {
        QString box;
        // The key reaches openbox only once the window has the focus: pressed again until then.
        for (int attempt = 0; attempt < 5 && box.isEmpty(); ++attempt) {
            x11("xdotool", {"windowactivate", "--sync", id});
            x11("xdotool", {"key", "alt+F4"});
            QDeadlineTimer wait(2000);
            while ((box = windowId("Fermer Plenora", "Plenora")).isEmpty() && !wait.hasExpired())
                QThread::msleep(50);
        }
        ASSERT_FALSE(box.isEmpty()) << "the question shows";
        x11("xdotool", {"windowactivate", "--sync", box});
        for (const QString& key : keys)
            x11("xdotool", {"key", key});
    };

    closeAndAnswer({"Return"});   // the default answer: minimise
    deadline.setRemainingTime(10000);
    while (!x11("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_HIDDEN") && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(x11("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_HIDDEN")) << "minimised";
    EXPECT_EQ(program.state(), QProcess::Running);

    closeAndAnswer({"Tab", "space"});   // the other answer: quit
    ASSERT_TRUE(program.waitForFinished(15000)) << "quitting ends the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, ManagedWindowTest,
                         ::testing::Values(ManagedCase{"laptop_1366x768", "1366x768", 0},
                                           ManagedCase{"own_size_1280x860", "1280x860", 0},
                                           ManagedCase{"small_1024x700", "1024x700", 0},
                                           ManagedCase{"full_hd_1920x1080", "1920x1080", 0},
                                           ManagedCase{"laptop_with_a_panel", "1366x768", 40}),
                         rowName);

} // namespace
