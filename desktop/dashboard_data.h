// What the dashboard reads of meetings.db: the newest meetings and the 30-day figures.
#pragma once

#include "common/store_records.h"
#include "desktop/delivery_failures.h"

#include <QList>
#include <QString>

#include <cstdint>

struct DashboardMeetingRow {
    QString reference;
    MeetingStatus status = MeetingStatus::Receiving;
    bool useAi = true;
    int minutes = 0;            // from the count of chunk rows
    DeliveryFailures failures;  // its FAILED delivery rows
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
// The status of a stored word; a word the store never writes reads as Receiving, in progress.
MeetingStatus readStatusWord(const QString& word);
// French label of a meeting status.
QString meetingStatusLabel(MeetingStatus status);

// What an hour of audio costs through the AI, in euros, for the dashboard's estimates.
inline constexpr double kEuroPerAiHour = 0.08;
