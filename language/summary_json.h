// The JSON form of the synthesis record: the model's answer and the text stored in meetings.db.
#pragma once

#include "common/report_summary.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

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
