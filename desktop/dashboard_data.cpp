// The dashboard's single query on meetings.db and the figures accumulated from it.
#include "desktop/dashboard_data.h"

#include "common/meeting_format.h"
#include "common/store_connection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString dashboardSql = QStringLiteral(
    "SELECT reference, status, use_ai, (SELECT COUNT(*) FROM chunk WHERE chunk.meeting_id = meeting.id), "
    "(SELECT MAX(received_at) FROM chunk WHERE chunk.meeting_id = meeting.id), updated_at FROM meeting "
    "ORDER BY id DESC");

const QString kConnectionName = QStringLiteral("dashboard");
const QString kReferenceFormat = QString::fromLatin1(MeetingFormat::kReferenceFormat);

constexpr int kSecondsPerChunk = int(MeetingFormat::kChunkMs / 1000);
constexpr double kSecondsPerHour = 3600.0;
constexpr int kWindowDays = 30;

// Whole seconds from the last chunk reception to updated_at, -1 when either is not a stored time.
qint64 generationSeconds(const QString& lastReceived, const QString& updated)
{
    const QDateTime from = QDateTime::fromString(lastReceived, Qt::ISODateWithMs);
    const QDateTime to = QDateTime::fromString(updated, Qt::ISODateWithMs);
    if (!from.isValid() || !to.isValid())
        return -1;
    return from.msecsTo(to) / 1000;
}

} // namespace

bool loadDashboardData(const QString& dataDir, int maxRows, QList<DashboardMeetingRow>& rows,
                       DashboardStats& stats)
{
    QSqlDatabase db = QSqlDatabase::contains(kConnectionName)
                          ? QSqlDatabase::database(kConnectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
    const QString path = meetingsDbPath(dataDir);
    db.setDatabaseName(path);
    // A missing file is not created here: the server creates it owner-only.
    const bool opened = QFileInfo::exists(path) && db.open();
    bool ran = false;
    {
        QSqlQuery query(db);
        if (opened)
            ran = query.exec(dashboardSql);

        rows.clear();
        stats = DashboardStats();
        const QString cutoff = QDateTime::currentDateTime().addDays(-kWindowDays).toString(kReferenceFormat);
        int timedMailings = 0;
        qint64 timedSeconds = 0;
        while (ran && query.next()) {
            DashboardMeetingRow row;
            row.reference = query.value(0).toString();
            row.status = readStatusWord(query.value(1).toString());
            row.useAi = query.value(2).toInt() != 0;
            const int chunks = query.value(3).toInt();
            row.minutes = chunks / MeetingFormat::kChunksPerMinute;
            if (rows.size() < maxRows)
                rows.append(row);
            if (row.reference < cutoff)
                continue;

            ++stats.meetings;
            const double hours = (kSecondsPerChunk * chunks) / kSecondsPerHour;
            stats.hours += hours;
            stats.costEuro += row.useAi ? hours * kEuroPerAiHour : 0.0;
            if (row.status == MeetingStatus::Mailed) {
                ++stats.mailed;
                const qint64 seconds = generationSeconds(query.value(4).toString(), query.value(5).toString());
                if (seconds >= 0) {
                    ++timedMailings;
                    timedSeconds += seconds;
                }
            }
        }
        stats.avgMinutes = stats.meetings < 1 ? 0 : static_cast<int>(stats.hours * 60 / stats.meetings);
        stats.avgGenerationSecs = timedMailings == 0 ? -1 : static_cast<int>(timedSeconds / timedMailings);
    }
    db.close();
    return ran;
}

QString formatMeetingReference(const QString& reference)
{
    const QDateTime when = QDateTime::fromString(reference, kReferenceFormat);
    return when.isValid() ? when.toString(QStringLiteral("dd/MM à HH:mm")) : reference;
}

MeetingStatus readStatusWord(const QString& word)
{
    MeetingStatus status = MeetingStatus::Receiving;
    return parseMeetingStatus(word.toStdString(), status) ? status : MeetingStatus::Receiving;
}

QString meetingStatusLabel(MeetingStatus status)
{
    switch (status) {
    case MeetingStatus::Mailed:
        return QStringLiteral("Envoyé");
    case MeetingStatus::ReportReady:
        return QStringLiteral("Prêt");
    case MeetingStatus::Interrupted:
    case MeetingStatus::Error:
        return QStringLiteral("Interrompu");
    case MeetingStatus::Receiving:
    case MeetingStatus::Finalizing:
        break;
    }
    return QStringLiteral("En cours");
}
