// The home page of the main window: live meeting, report steps, newest meetings, 30-day figures.
#pragma once

#include "desktop/dashboard_data.h"

#include <QList>
#include <QString>
#include <QWidget>

class Banner;
class Card;
class MeetingActivity;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;
class StatusCard;
class StepIndicator;
class Tile;

// GUI thread only. Takes no action itself: its buttons emit the signals below.
class DashboardPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardPage)
public:
    // activity is not owned and must outlive the page.
    DashboardPage(const QString& dataDir, MeetingActivity* activity, QWidget* parent);
    ~DashboardPage() override;

    // settingsToComplete: stopped because plenord.ini must be completed first.
    void setServerInfo(bool running, const QString& address, bool settingsToComplete = false);
    void setAiInfo(const QString& provider, bool fallback, bool masking);
    void setTemplateInfo(const QString& text, bool isCustom);
    // The live card's import button, enabled as the sidebar's import entry is.
    void setImportEnabled(bool enabled);
    // Re-reads meetings.db into the newest meetings and the statistics.
    void refreshRecentAndStats();

Q_SIGNALS:
    void chooseTemplateRequested();
    void restoreTemplateRequested();
    void importRequested();
    void openMeetingRequested(QString reference);

private:
    QWidget* buildStatusRow();
    QWidget* buildLiveCard();
    QWidget* buildStepsCard();
    QWidget* buildLowerRow();
    void refreshLiveMeeting();
    void refreshSteps();
    void refreshPhoneCard();
    void onActivityChanged();
    void onRefreshTimer();
    // Key-figure tiles: the known meeting's, or the 30-day averages.
    void showMeetingKpis();
    void showAverageKpis();

    QString dataDir;
    MeetingActivity* activity = nullptr;
    StatusCard* phoneCard = nullptr;
    StatusCard* serverCard = nullptr;
    StatusCard* aiCard = nullptr;
    QLabel* liveTitle = nullptr;
    QLabel* liveHint = nullptr;
    QLabel* chronoLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QList<Tile*> kpiTiles;
    QLabel* trustLabel = nullptr;
    QPushButton* importButton = nullptr;
    bool blink = false;         // phase of the live dot
    DashboardStats stats;
    QLabel* stepsTitle = nullptr;   // names the meeting the steps are about
    QList<StepIndicator*> stepIndicators;
    QList<QLabel*> stepHints;
    QVBoxLayout* recentList = nullptr;
    QLabel* templateLabel = nullptr;
    QPushButton* restoreButton = nullptr;
    Tile* statMeetings = nullptr;
    Tile* statHours = nullptr;
    Tile* statCost = nullptr;
    QTimer* refreshTimer = nullptr;
};
