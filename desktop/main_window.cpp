// MainWindow's structure: sidebar, header, pages, log view, tray, page switch and closing.
#include "desktop/main_window.h"

#include "desktop/dashboard_page.h"
#include "desktop/palette.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

// Builds the window's widgets and decides what showing, closing and log lines do to it. The
// constructor makes the pages first, then the header, the sidebar and the tray icon, and connects
// the controller only afterwards, because the state handler writes into widgets from all of these.
// Page ids 0 and 1 serve both as stack index and as navigation button id. A normal close hides the
// window, and the quitting flag is what lets a close through. For a short time after a show,
// geometry events repeat the fit to the screen.
QString statusChipHtml(const QString& color, const QString& text)
{
    return QStringLiteral("<span style='color:%1'>●</span>&nbsp; %2").arg(color, text.toHtmlEscaped());
}

MainWindow::MainWindow(ServerController* controller, QWidget* parent)
    : QMainWindow(parent), controller(controller)
{
    // Both must exist before the builders run: the pages are parented to the stack, and
    // buildSidebar puts its page buttons into the group.
    pages = new QStackedWidget(this);
    navGroup = new QButtonGroup(this);
    setWindowTitle(QStringLiteral("Plenora"));

    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("root"));
    auto* rootLayout = new QHBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    auto* column = new QWidget(root);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    dashboard = new DashboardPage(controller->dataDir(), &activity, pages);
    auto* scroll = new QScrollArea(pages);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidget(dashboard);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // What does not fit the window scrolls, in both directions, rather than being cut off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The order of these two calls fixes the page indexes, 0 for the dashboard and 1 for the log,
    // which showPage and the button ids rely on.
    pages->addWidget(scroll);
    pages->addWidget(buildLogPage());

    columnLayout->addWidget(buildHeader(), 0);
    columnLayout->addWidget(pages, 1);
    rootLayout->addWidget(buildSidebar(), 0);
    rootLayout->addWidget(column, 1);
    setCentralWidget(root);

    setupTray();
    // The preferred size, cut to the screen's free area: with 1366x728 free, the window becomes
    // 1280x728. The frame is not counted yet; fitToScreen does that once the window is shown.
    resize(1280, 860);
    if (const QScreen* screen = this->screen())
        resize(size().boundedTo(screen->availableGeometry().size()));

    connect(controller, &ServerController::stateChanged, this, &MainWindow::onStateChanged);
    connect(controller, &ServerController::importFinished, this, &MainWindow::onImportFinished);
    connect(dashboard, &DashboardPage::importRequested, this, &MainWindow::importRecording);
    connect(dashboard, &DashboardPage::chooseTemplateRequested, this, &MainWindow::chooseTemplate);
    connect(dashboard, &DashboardPage::restoreTemplateRequested, this, &MainWindow::restoreTemplate);
    connect(dashboard, &DashboardPage::openMeetingRequested, this,
            [this](const QString& reference) { openMeetingFolder(reference); });

    // The builders leave the chips, the address and both start/stop controls without text, so the
    // first state is applied by hand instead of waiting for a signal.
    refreshTemplateInfo();
    onStateChanged(controller->state(), QString());
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::buildHeader()
{
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 10, 20, 10);
    pageTitle = new QLabel(QStringLiteral("Tableau de bord"), header);
    pageTitle->setObjectName(QStringLiteral("pageTitle"));
    serverChip = new QLabel(header);
    aiChip = new QLabel(header);
    serverChip->setTextFormat(Qt::RichText);
    aiChip->setTextFormat(Qt::RichText);
    serverChip->setObjectName(QStringLiteral("chip"));
    aiChip->setObjectName(QStringLiteral("chip"));
    layout->addWidget(pageTitle);
    layout->addStretch();
    layout->addWidget(serverChip);
    layout->addWidget(aiChip);
    return header;
}

// The button is added through sidebar->layout(), so the sidebar must already have its layout when
// this is called.
QPushButton* MainWindow::makeNavButton(QWidget* sidebar, const QString& glyph, const QString& label,
                                       const QString& toolTip)
{
    auto* button = new QPushButton(glyph + QStringLiteral("  ") + label, sidebar);
    button->setObjectName(QStringLiteral("nav"));
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    sidebar->layout()->addWidget(button);
    return button;
}

QWidget* MainWindow::buildSidebar()
{
    auto* sidebar = new QFrame(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(180);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(8, 14, 8, 14);
    layout->setSpacing(4);

    auto* brand = new QLabel(sidebar);
    brand->setObjectName(QStringLiteral("brand"));
    brand->setText(QStringLiteral(
        "<table><tr><td><img src=':/app.png' width='32' height='32'></td><td style='padding-left:8px'>"
        "<b style='font-size:11.5pt'>Plenora</b><br><span style='color:%1; font-size:8pt'>De vos réunions<br>"
        "à vos décisions</span></td></tr></table>").arg(Palette::name(Palette::kSidebarText)));
    layout->addWidget(brand);
    layout->addSpacing(18);

    // One sidebar row. A null slot marks a button that switches pages through navGroup instead of
    // having a click handler of its own.
    struct Nav {
        char32_t glyph;
        const char* label;
        const char* toolTip;
        void (MainWindow::*slot)();
    };
    const Nav buttons[] = {
        {0x1F3E0, "Tableau de bord", "État du serveur et de la réunion en cours", nullptr},
        {0x2B06, "Importer un fichier", "Teams, Zoom, appel enregistré, mémo vocal…", &MainWindow::importRecording},
        {0x1F4C4, "Modèle Word", "Choisir le modèle .docx du compte rendu", &MainWindow::chooseTemplate},
        {0x1F465, "Réunions", "Ouvrir le dossier des réunions", &MainWindow::openDataFolder},
        {0x1F9E0, "Apprentissage", "Lexique appris de vos comptes rendus corrigés", &MainWindow::showLearningMenu},
        {0x2699, "Paramètres", "Fichier de réglages (Arrêter puis Démarrer après une modification)",
         &MainWindow::openSettings},
        {0x1F4DC, "Journal", "Démarrer, arrêter, suivre le serveur en direct", nullptr},
        {0x2753, "Aide", "Guide d'utilisation", &MainWindow::showGuide},
        {0x2139, "À propos", "", &MainWindow::showAbout},
    };
    // The array size, the loop bound and the positions 0, 1 and 6 used below all follow the order
    // of the table: adding or moving a row means changing them together.
    QPushButton* made[9] = {};
    for (int i = 0; i < 9; ++i) {
        const Nav& nav = buttons[i];
        made[i] = makeNavButton(sidebar, QString::fromUcs4(&nav.glyph, 1), QString::fromUtf8(nav.label),
                                QString::fromUtf8(nav.toolTip));
        if (nav.slot)
            connect(made[i], &QPushButton::clicked, this, nav.slot);
    }
    importButton = made[1];
    // Just the two page buttons are checkable and grouped, and the group keeps one of them
    // checked. Their ids are page indexes, not table positions: the log button is row 6 but has id
    // 1.
    made[0]->setCheckable(true);
    made[6]->setCheckable(true);
    made[0]->setChecked(true);
    navGroup->addButton(made[0], 0);
    navGroup->addButton(made[6], 1);
    connect(navGroup, &QButtonGroup::idClicked, this, &MainWindow::showPage);

    layout->addStretch();
    auto* promo = new QLabel(QStringLiteral("Des réunions plus utiles,\ndes décisions plus rapides."), sidebar);
    promo->setObjectName(QStringLiteral("promo"));
    promo->setWordWrap(true);
    layout->addWidget(promo);
    auto* version = new QLabel(QStringLiteral("Plenora · version ") + QLatin1String(kAppVersion), sidebar);
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version);
    return sidebar;
}

QWidget* MainWindow::buildLogPage()
{
    auto* page = new QWidget(pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(18, 16, 18, 16);
    meetingTitle = new QLabel(page);
    meetingTitle->setObjectName(QStringLiteral("meetingTitle"));
    meetingTitle->setWordWrap(true);
    meetingTitle->setTextFormat(Qt::RichText);
    addressLabel = new QLabel(page);
    addressLabel->setTextFormat(Qt::RichText);
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLabel->setWordWrap(true);
    auto* row = new QHBoxLayout();
    // Created without a caption; onStateChanged sets its text and whether it is enabled, together
    // with the tray entry's.
    startStopButton = new QPushButton(page);
    startStopButton->setObjectName(QStringLiteral("primary"));
    connect(startStopButton, &QPushButton::clicked, this, &MainWindow::onStartStopClicked);
    row->addWidget(startStopButton);
    row->addStretch();
    logView = new QPlainTextEdit(page);
    logView->setObjectName(QStringLiteral("log"));
    logView->setReadOnly(true);
    // Beyond 2000 lines the oldest are dropped, so a server that runs for weeks does not grow the
    // view without limit.
    logView->document()->setMaximumBlockCount(2000);
    logView->setFont(QFont(QStringLiteral("Consolas"), 9));
    layout->addWidget(meetingTitle);
    layout->addWidget(addressLabel);
    layout->addLayout(row);
    layout->addWidget(logView, 1);
    return page;
}

void MainWindow::setupTray()
{
    // The window is the menu's parent because setContextMenu does not take ownership of it.
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Ouvrir Plenora"), this, &MainWindow::bringToFront);
    trayStartStopAction = menu->addAction(QString(), this, &MainWindow::onStartStopClicked);
    menu->addAction(QStringLiteral("À propos"), this, &MainWindow::showAbout);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quitter (arrête le serveur)"), this, &MainWindow::quitApplication);

    trayIcon = new QSystemTrayIcon(windowIcon(), this);
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(reason); });
    trayIcon->show();
}

// Trigger is a plain click on the icon. A right click arrives with another reason and is left to
// the context menu.
void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
        showNormal();
        raise();
        activateWindow();
    }
}

// showNormal brings back a hidden as well as a minimised window; raise and activateWindow then put
// it above the others and ask for the keyboard focus.
void MainWindow::bringToFront()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::quitApplication()
{
    // Set before quit(), which may first ask the open windows to close: without the flag
    // closeEvent would refuse and could cancel the quit.
    quitting = true;
    trayIcon->hide();
    QCoreApplication::quit();
}

// Each line goes both to the view and to the activity object that the dashboard was given a
// pointer to.
void MainWindow::appendLog(const QString& line)
{
    logView->appendPlainText(line);
    activity.onLogLine(line);
}

void MainWindow::showPage(int id)
{
    pages->setCurrentIndex(id);
    // Keeps the sidebar in step when the page is changed from code. The group's idClicked signal
    // reports clicks, not setChecked, so this does not call showPage again.
    if (QAbstractButton* button = navGroup->button(id))
        button->setChecked(true);
    pageTitle->setText(id == 1 ? QStringLiteral("Journal du serveur") : QStringLiteral("Tableau de bord"));
    // The recent meetings and figures are read again whenever the dashboard is chosen, since they
    // may have changed while the log was shown.
    if (id == 0)
        dashboard->refreshRecentAndStats();
}

namespace {

// How long after a show a window manager's frame is still awaited.
constexpr int kFramingMs = 3000;

} // namespace

// Fits once with the frame known so far, then opens the 3000 ms period in which event() repeats
// the fit.
void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitToScreen();
    fitWhileFraming.setRemainingTime(kFramingMs);
}

bool MainWindow::event(QEvent* event)
{
    // The base class goes first, so that the size, position and state read below are already the
    // new ones.
    const bool handled = QMainWindow::event(event);
    // A window manager frames the window after its first show, and places it then: the frame
    // reaches Qt with the geometry changes that follow.
    const QEvent::Type type = event->type();
    // A window started minimised is framed when it is first restored.
    if (type == QEvent::WindowStateChange && !isMinimized()
        && static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized))
        fitWhileFraming.setRemainingTime(kFramingMs);
    // The resize and move made by fitToScreen come back through here as events. That settles by
    // itself, because a window that already fits is left alone. Once the period has expired, the
    // user may place the window partly off the screen.
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::ScreenChangeInternal
         || type == QEvent::WindowStateChange)
        && isVisible() && !fitWhileFraming.hasExpired())
        fitToScreen();
    return handled;
}

void MainWindow::fitToScreen()
{
    const QScreen* screen = this->screen();
    // In these states the window manager decides the geometry, so nothing is adjusted.
    if (!screen || isMaximized() || isFullScreen() || isMinimized())
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // What the frame adds around the contents. A 1296x899 frame around a 1280x860 window gives
    // 16x39, so a free area of 1366x728 leaves 1280x689 for the contents.
    const QSize margins = frame.size() - size();
    const QSize fitting = size().boundedTo(area.size() - margins);
    if (fitting != size())
        resize(fitting);
    // The frame as it will be after the resize, computed rather than read back because the window
    // manager may apply the new size later.
    QRect wanted(frame.topLeft(), fitting + margins);
    if (area.contains(wanted))
        return;
    // QRect::right() is left + width - 1, hence the + 1. With a free area from 0 to 1365 and a
    // frame 1296 wide, the largest left edge is 70, so a frame at 200 moves to 70. The size was
    // cut to the area above, so the upper bound cannot fall below the lower one.
    wanted.moveLeft(qBound(area.left(), wanted.left(), area.right() + 1 - wanted.width()));
    wanted.moveTop(qBound(area.top(), wanted.top(), area.bottom() + 1 - wanted.height()));
    move(wanted.topLeft());
}

bool MainWindow::askQuitWithoutTray()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Fermer Plenora"),
                    QStringLiteral("Ce bureau n'a pas de zone de notification où Plenora pourrait rester.\n\n"
                                   "Quitter arrête le serveur : le téléphone ne pourra plus envoyer de réunion.\n"
                                   "Réduire garde le serveur en marche."),
                    QMessageBox::NoButton, this);
    QPushButton* quit = box.addButton(QStringLiteral("Quitter"), QMessageBox::DestructiveRole);
    QPushButton* minimise = box.addButton(QStringLiteral("Réduire"), QMessageBox::RejectRole);
    // Enter and Escape both choose minimising, so the server is stopped only by a deliberate click
    // on the other button.
    box.setDefaultButton(minimise);
    box.setEscapeButton(minimise);
    box.exec();
    return box.clickedButton() == quit;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (quitting) {
        event->accept();
        return;
    }
    // Refused in advance, because each path below keeps the program running except the one where
    // the user chooses to quit, which accepts the event again.
    event->ignore();
    // Without a system tray a hidden window could not be found again, and nothing else would
    // quit: the user chooses between quitting and minimising.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (askQuitWithoutTray()) {
            quitApplication();
            event->accept();
        } else {
            showMinimized();
        }
        return;
    }
    hide();
    // Shown at the first hiding of each run; the flag is not stored anywhere.
    if (!trayHintShown) {
        trayIcon->showMessage(QStringLiteral("Plenora continue"),
                              QStringLiteral("Le serveur tourne toujours. Clic sur l'icône pour rouvrir la fenêtre, "
                                             "clic droit pour quitter."),
                              QSystemTrayIcon::Information, 10000);
        trayHintShown = true;
    }
}
