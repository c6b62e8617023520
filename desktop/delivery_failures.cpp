// The failed deliveries of the dashboard's newest meetings, read from meetings.db.
#include "desktop/delivery_failures.h"

#include "common/store_connection.h"
#include "common/store_records.h"
#include "documents/mail_failure.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kConnectionName = QStringLiteral("dashboard_deliveries");

} // namespace

QString mailFailureText(const QString& error)
{
    switch (mailFailureOf(error)) {
    case MailFailure::Refused:
        return QStringLiteral("mail refusé");
    case MailFailure::Unreachable:
        return QStringLiteral("serveur de mail injoignable");
    case MailFailure::Other:
        break;
    }
    return QStringLiteral("mail non envoyé");
}

QHash<QString, DeliveryFailures> loadDeliveryFailures(const QString& dataDir, const QStringList& references)
{
    QHash<QString, DeliveryFailures> failures;
    if (references.isEmpty())
        return failures;
    QSqlDatabase db = QSqlDatabase::contains(kConnectionName)
                          ? QSqlDatabase::database(kConnectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
    const QString path = meetingsDbPath(dataDir);
    db.setDatabaseName(path);
    if (!QFileInfo::exists(path) || !db.open())
        return failures;
    {
        QStringList marks;
        for (qsizetype i = 0; i < references.size(); ++i)
            marks.append(QStringLiteral("?"));
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT meeting.reference, delivery.kind, delivery.error FROM delivery "
                                     "JOIN meeting ON meeting.id = delivery.meeting_id "
                                     "WHERE delivery.status = ? AND meeting.reference IN (%1)")
                          .arg(marks.join(QLatin1Char(','))));
        query.addBindValue(QString::fromLatin1(deliveryStatusText(DeliveryStatus::Failed)));
        for (const QString& reference : references)
            query.addBindValue(reference);
        const QString finalKind = QString::fromLatin1(deliveryKindText(DeliveryKind::Final));
        const QString rawKind = QString::fromLatin1(deliveryKindText(DeliveryKind::Raw));
        if (query.exec()) {
            while (query.next()) {
                DeliveryFailures& entry = failures[query.value(0).toString()];
                const QString kind = query.value(1).toString();
                if (kind == finalKind) {
                    entry.finalFailed = true;
                    entry.finalError = query.value(2).toString();
                } else if (kind == rawKind) {
                    entry.rawFailed = true;
                    entry.rawError = query.value(2).toString();
                }
            }
        }
    }
    db.close();
    return failures;
}
