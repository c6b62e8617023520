// The structured synthesis of a meeting: what the report shows and meetings.db caches.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct SummaryAction {
    QString who;
    QString what;
    QString due;                            // free text, never parsed
};

struct ReportSummary {
    QString overview;
    QStringList decisions;
    QList<SummaryAction> actions;
    QStringList openPoints;
    QList<QPair<QString, QString>> fieldValues;   // free template field name, value
    QList<QPair<QString, QString>> speakerNames;  // "Intervenant N", person's name
};
