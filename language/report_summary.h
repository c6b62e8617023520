// The structured synthesis of a meeting and its JSON form (model answer and stored text).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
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

// The JSON keys shared by the answer schema, the readers and the stored text.
namespace SummaryKeys {
extern const QString resume;
extern const QString decisions;
extern const QString actions;
extern const QString openPoints;
extern const QString who;
extern const QString what;
extern const QString due;
extern const QString fields;
extern const QString speakers;
extern const QString label;
extern const QString name;
}

QStringList readStringList(const QJsonValue& value);
void readSummary(const QJsonObject& object, ReportSummary& summary);
void readSpeakerNames(const QJsonObject& object, ReportSummary& summary);
QString summaryToJson(const ReportSummary& summary);
bool summaryFromJson(const QString& text, ReportSummary& summary);
