// The desktop program's window: sidebar, header chips, the dashboard and server log pages, and
// the tray icon that keeps the program running while the window is hidden.
//
// GUI thread only. Log lines arrive through appendLog; the controller's signals on the GUI thread.
#pragma once

#include "desktop/meeting_activity.h"
#include "desktop/server_controller.h"

#include <QDeadlineTimer>
#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>

class DashboardPage;
class QAction;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    explicit MainWindow(ServerController* controller, QWidget* parent = nullptr);
    ~MainWindow() override;

    void bringToFront();
    void quitApplication();
    void appendLog(const QString& line);
    void showPage(int id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private Q_SLOTS:
    void onStateChanged(ServerController::State state, QString detail);
    void onStartStopClicked();
    void openSettings();
    void openDataFolder();
    void chooseTemplate();
    void restoreTemplate();
    void importRecording();
    void showLearningMenu();
    void onImportFinished(bool ok, QString reference, QString message);
    void showAbout();
    void showGuide();

private:
    QWidget* buildSidebar();
    QWidget* buildHeader();
    QWidget* buildLogPage();
    void setupTray();
    QPushButton* makeNavButton(QWidget* sidebar, const QString& glyph, const QString& label, const QString& toolTip);
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void refreshTemplateInfo();
    void refreshAiStatus();
    void openMeetingFolder(const QString& reference);
    // A line shown in the window only (not the console, not the log file).
    void showLocalLine(const QString& line);
    // Both import entries, the sidebar's and the dashboard's.
    void setImportEnabled(bool enabled);
    // Frame included, the window inside the screen's free area.
    void fitToScreen();
    // Without a tray: true when the user chose to quit rather than minimise.
    bool askQuitWithoutTray();

    ServerController* controller;
    MeetingActivity activity;
    DashboardPage* dashboard = nullptr;
    QStackedWidget* pages = nullptr;
    QButtonGroup* navGroup = nullptr;
    QLabel* pageTitle = nullptr;
    QLabel* serverChip = nullptr;
    QLabel* aiChip = nullptr;
    QLabel* meetingTitle = nullptr;
    QLabel* addressLabel = nullptr;
    QPushButton* startStopButton = nullptr;
    QPushButton* importButton = nullptr;
    QPlainTextEdit* logView = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    QAction* trayStartStopAction = nullptr;
    bool quitting = false;
    bool trayHintShown = false;
    // Until then after a show the window manager may still add its frame: the fit is redone.
    QDeadlineTimer fitWhileFraming;
};

// "● text" in the colour, for the chips and the log page's state line; text is escaped.
QString statusChipHtml(const QString& color, const QString& text);

// The first IPv4 address of this PC in Tailscale's 100.64.0.0/10, or empty.
QString tailscaleAddress();

inline constexpr char kAppVersion[] = "1.0.0";
