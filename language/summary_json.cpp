// Reading and writing the synthesis record as JSON.
#include "language/summary_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace SummaryKeys {
// Converts the synthesis record to compact JSON text and back, and reads the same record from an
// already parsed object. Readers and writer share one set of keys, so changing a key's value makes
// texts stored under the old one read as empty there. Reading is lenient: a missing or ill-typed
// value becomes an empty string or list, not an error. The speaker names have their own reader, so
// a full load needs both readers.
const QString resume = QStringLiteral("resume");
const QString decisions = QStringLiteral("decisions");
const QString actions = QStringLiteral("actions");
const QString openPoints = QStringLiteral("points_en_suspens");
const QString who = QStringLiteral("qui");
const QString what = QStringLiteral("quoi");
const QString due = QStringLiteral("echeance");
const QString fields = QStringLiteral("champs");
const QString speakers = QStringLiteral("intervenants");
const QString label = QStringLiteral("etiquette");
const QString name = QStringLiteral("nom");
}

namespace {

QString trimmedString(const QJsonValue& value)
{
    return value.toString().trimmed();
}

QJsonArray pairArray(const QList<QPair<QString, QString>>& pairs)
{
    QJsonArray array;
    // Pairs are stored as arrays because a JSON object sorts its keys and holds each one once. The
    // nested form, such as [["Lieu","Paris"],["Date",""]], keeps the order and any repeated name.
    for (const auto& pair : pairs)
        array.append(QJsonArray{pair.first, pair.second});
    return array;
}

} // namespace

QStringList readStringList(const QJsonValue& value)
{
    QStringList items;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        const QString text = trimmedString(element);
        // Elements that are not strings convert to an empty text and are dropped too: ["  Budget
        // ", "", 3] gives only "Budget".
        if (!text.isEmpty())
            items.append(text);
    }
    return items;
}

// Overwrites every part of the record except speakerNames, which keeps its previous content.
void readSummary(const QJsonObject& object, ReportSummary& summary)
{
    summary.overview = trimmedString(object.value(SummaryKeys::resume));
    summary.decisions = readStringList(object.value(SummaryKeys::decisions));
    summary.openPoints = readStringList(object.value(SummaryKeys::openPoints));

    summary.actions.clear();
    const QJsonArray actions = object.value(SummaryKeys::actions).toArray();
    for (const QJsonValue& element : actions) {
        const QJsonObject action = element.toObject();
        // Unlike the string lists, actions are not filtered: one with missing parts is kept, with
        // empty texts in their place.
        summary.actions.append({trimmedString(action.value(SummaryKeys::who)),
                                trimmedString(action.value(SummaryKeys::what)),
                                trimmedString(action.value(SummaryKeys::due))});
    }

    summary.fieldValues.clear();
    const QJsonValue fields = object.value(SummaryKeys::fields);
    // Two forms are accepted: the array of pairs that summaryToJson writes, and an object mapping
    // names to values, whose entries come out in key order.
    if (fields.isArray()) {
        const QJsonArray array = fields.toArray();
        for (const QJsonValue& element : array) {
            const QJsonArray pair = element.toArray();
            // Reading past the end of a JSON array gives an undefined value, so ["Lieu"] becomes
            // the name "Lieu" with an empty value. The name is not trimmed, in either form.
            summary.fieldValues.append({pair.at(0).toString(), pair.at(1).toString().trimmed()});
        }
    } else {
        const QJsonObject map = fields.toObject();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            summary.fieldValues.append({it.key(), trimmedString(it.value())});
    }
}

void readSpeakerNames(const QJsonObject& object, ReportSummary& summary)
{
    summary.speakerNames.clear();
    const QJsonArray speakers = object.value(SummaryKeys::speakers).toArray();
    for (const QJsonValue& element : speakers) {
        QString label;
        QString name;
        // An element may be a stored pair or an object with a label and a name.
        if (element.isArray()) {
            const QJsonArray pair = element.toArray();
            label = pair.at(0).toString();
            name = pair.at(1).toString();
        } else {
            const QJsonObject speaker = element.toObject();
            label = speaker.value(SummaryKeys::label).toString();
            name = speaker.value(SummaryKeys::name).toString();
        }
        label = label.trimmed();
        name = name.trimmed();
        // A label without a name, or the reverse, is dropped, so every entry kept has both.
        if (!label.isEmpty() && !name.isEmpty())
            summary.speakerNames.append({label, name});
    }
}

// Writes every key, even for empty parts. Values are written as they are, but the readers trim, so
// outer spaces do not survive a round trip and a blank decision disappears.
QString summaryToJson(const ReportSummary& summary)
{
    QJsonArray actions;
    for (const SummaryAction& action : summary.actions) {
        actions.append(QJsonObject{{SummaryKeys::who, action.who},
                                   {SummaryKeys::what, action.what},
                                   {SummaryKeys::due, action.due}});
    }
    const QJsonObject object{
        {SummaryKeys::resume, summary.overview},
        {SummaryKeys::decisions, QJsonArray::fromStringList(summary.decisions)},
        {SummaryKeys::actions, actions},
        {SummaryKeys::openPoints, QJsonArray::fromStringList(summary.openPoints)},
        {SummaryKeys::fields, pairArray(summary.fieldValues)},
        {SummaryKeys::speakers, pairArray(summary.speakerNames)},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool summaryFromJson(const QString& text, ReportSummary& summary)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Invalid JSON gives a null document, which fails this test like a top-level array does;
    // summary is then untouched. The text "{}" passes and empties the whole record.
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    readSummary(object, summary);
    readSpeakerNames(object, summary);
    return true;
}
