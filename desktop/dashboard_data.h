// What the dashboard reads of meetings.db: the newest meetings and the 30-day figures.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

struct DashboardMeetingRow {
    QString reference;
    QString status;             // the stored status word
    bool useAi = true;
    int minutes = 0;            // chunk rows / 2
};

struct DashboardStats {
    int meetings = 0;
    double hours = 0.0;
    double costEuro = 0.0;
    int mailed = 0;
    int avgMinutes = 0;
    int avgGenerationSecs = -1; // last chunk reception to updated_at of mailed meetings; -1 none
};

// GUI thread only, through the connection "dashboard". True when the query ran; otherwise
// rows is empty and stats holds its initial values.
bool loadDashboardData(const QString& dataDir, int maxRows, QList<DashboardMeetingRow>& rows,
                       DashboardStats& stats);

// "dd/MM à HH:mm" of a yyyyMMdd_HHmmss reference, any other text unchanged.
QString formatMeetingReference(const QString& reference);
// French label of a stored status word.
QString meetingStatusLabel(const QString& status);
