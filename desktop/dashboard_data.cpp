// The dashboard's reads of meetings.db and the figures accumulated from them.
#include "desktop/dashboard_data.h"

#include "common/meeting_format.h"
#include "common/store_connection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// Two reads in one snapshot, each bounded: the newest rows by id, and the meetings of the 30-day
// window through the reference index. The window's rows come newest first, as the sums expect.
// The newest rows carry their FAILED report and raw-text mails, at most one of each kind.
const QString recentRowsSql = QStringLiteral(
    "SELECT meeting.reference, meeting.status, meeting.use_ai, "
    "(SELECT COUNT(*) FROM chunk WHERE chunk.meeting_id = meeting.id), "
    "final_mail.id, final_mail.error, raw_mail.id, raw_mail.error FROM meeting "
    "LEFT JOIN delivery AS final_mail ON final_mail.meeting_id = meeting.id AND final_mail.kind = ? "
    "AND final_mail.status = ? "
    "LEFT JOIN delivery AS raw_mail ON raw_mail.meeting_id = meeting.id AND raw_mail.kind = ? "
    "AND raw_mail.status = ? "
    "ORDER BY meeting.id DESC LIMIT ?");
const QString windowRowsSql = QStringLiteral(
    "SELECT status, use_ai, (SELECT COUNT(*) FROM chunk WHERE chunk.meeting_id = meeting.id), "
    "(SELECT MAX(received_at) FROM chunk WHERE chunk.meeting_id = meeting.id), updated_at FROM meeting "
    "WHERE reference >= ? ORDER BY id DESC");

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
    rows.clear();
    stats = DashboardStats();
    // SQLite compares text as UTF-8 bytes: against this all-ASCII cutoff a reference sorts as
    // QString's UTF-16 comparison sorts it.
    const QString cutoff = QDateTime::currentDateTime().addDays(-kWindowDays).toString(kReferenceFormat);
    bool ran = false;
    {
        // One read transaction: the list and the figures see the same state of the store.
        const bool snapshot = opened && db.transaction();
        QSqlQuery recent(db);
        QSqlQuery window(db);
        ran = opened && recent.prepare(recentRowsSql) && window.prepare(windowRowsSql);
        if (ran) {
            const QString failed = QString::fromLatin1(deliveryStatusText(DeliveryStatus::Failed));
            recent.addBindValue(QString::fromLatin1(deliveryKindText(DeliveryKind::Final)));
            recent.addBindValue(failed);
            recent.addBindValue(QString::fromLatin1(deliveryKindText(DeliveryKind::Raw)));
            recent.addBindValue(failed);
            recent.addBindValue(std::max(maxRows, 0));
            window.addBindValue(cutoff);
            ran = recent.exec() && window.exec();
        }
        while (ran && recent.next()) {
            DashboardMeetingRow row;
            row.reference = recent.value(0).toString();
            row.status = readStatusWord(recent.value(1).toString());
            row.useAi = recent.value(2).toInt() != 0;
            row.minutes = recent.value(3).toInt() / MeetingFormat::kChunksPerMinute;
            row.failures.finalFailed = !recent.value(4).isNull();
            row.failures.finalError = recent.value(5).toString();
            row.failures.rawFailed = !recent.value(6).isNull();
            row.failures.rawError = recent.value(7).toString();
            rows.append(row);
        }
        int timedMailings = 0;
        qint64 timedSeconds = 0;
        while (ran && window.next()) {
            const bool useAi = window.value(1).toInt() != 0;
            const int chunks = window.value(2).toInt();
            ++stats.meetings;
            const double hours = (kSecondsPerChunk * chunks) / kSecondsPerHour;
            stats.hours += hours;
            stats.costEuro += useAi ? hours * kEuroPerAiHour : 0.0;
            if (readStatusWord(window.value(0).toString()) == MeetingStatus::Mailed) {
                ++stats.mailed;
                const qint64 seconds = generationSeconds(window.value(3).toString(), window.value(4).toString());
                if (seconds >= 0) {
                    ++timedMailings;
                    timedSeconds += seconds;
                }
            }
        }
        if (!ran) {
            rows.clear();
            stats = DashboardStats();
        } else {
            stats.avgMinutes = stats.meetings < 1 ? 0 : static_cast<int>(stats.hours * 60 / stats.meetings);
            stats.avgGenerationSecs = timedMailings == 0 ? -1 : static_cast<int>(timedSeconds / timedMailings);
        }
        if (snapshot)
            db.commit();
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
