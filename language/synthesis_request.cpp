// Building the synthesis request and reading its answer.
#include "language/synthesis_request.h"

#include "language/llm_request.h"
#include "language/summary_json.h"

#include <QJsonArray>

namespace {

// Builds one synthesis request from a SynthesisInput and turns the answer into a ReportSummary.
// querySummary drives the work: synthesisMessage writes the user text, synthesisSchema the closed
// schema that goes with it, and the answer is read into a copy, lined up with the template's
// fields, checked against the bounds and only then handed to the caller. The message and the
// schema test the same two inputs, freeFields and speakerTurns, so an optional part has to be
// added to or removed from both together.
QString synthesisMessage(const SynthesisInput& input)
{
    QString message = QStringLiteral("Consigne de rédaction : ") + input.instruction;
    const QString participants = input.participants.trimmed();
    message += QStringLiteral("\nPersonnes présentes : ")
        + (participants.isEmpty() ? QStringLiteral("(non précisées)") : participants);
    if (!input.freeFields.isEmpty()) {
        message += QStringLiteral("\nChamps libres du modèle à remplir dans « champs » : ")
            + input.freeFields.join(QStringLiteral(", "));
    }
    if (input.speakerTurns) {
        // Rule 11 is cited by number and its wording is not part of this message, so the
        // instructions that define it must keep that number.
        message += QStringLiteral("\nLe texte est découpé par prise de parole "
                                  "(« Intervenant N : ») : remplis « intervenants » selon la "
                                  "règle 11.");
    }
    message += QStringLiteral("\n\nTexte de la réunion :\n") + input.text;
    return message;
}

// Without free fields or speaker turns the optional properties are left out altogether. Since
// objectSchema requires every property and allows no other, the schema then neither asks for them
// nor admits them.
QJsonObject synthesisSchema(const SynthesisInput& input)
{
    const QJsonObject string{{QStringLiteral("type"), QStringLiteral("string")}};
    const QJsonObject action = objectSchema(
        {{SummaryKeys::who, string}, {SummaryKeys::what, string}, {SummaryKeys::due, string}});
    QJsonObject properties{
        {SummaryKeys::resume, string},
        {SummaryKeys::decisions, arraySchema(string)},
        {SummaryKeys::actions, arraySchema(action)},
        {SummaryKeys::openPoints, arraySchema(string)},
    };
    if (!input.freeFields.isEmpty()) {
        // A QJsonObject holds a key once, so a name listed twice in the template gives one
        // property; alignedFields later gives both places the same value.
        QJsonObject fields;
        for (const QString& name : input.freeFields)
            fields.insert(name, string);
        properties.insert(SummaryKeys::fields, objectSchema(fields));
    }
    if (input.speakerTurns) {
        properties.insert(SummaryKeys::speakers,
                          arraySchema(objectSchema(
                              {{SummaryKeys::label, string}, {SummaryKeys::name, string}})));
    }
    return objectSchema(properties);
}

// The answer's free-field values lined up with the template's fields; the last pair of a
// name wins, a missing one is empty.
QList<QPair<QString, QString>> alignedFields(const QList<QPair<QString, QString>>& answered,
                                             const QStringList& freeFields)
{
    // The outer loop runs over the template, not the answer, so order and length follow freeFields
    // and answered names the template lacks drop out. For fields A, B and answered pairs B=1, C=2,
    // B=3 the result is A empty, B=3.
    QList<QPair<QString, QString>> aligned;
    for (const QString& name : freeFields) {
        QString value;
        for (const auto& pair : answered) {
            if (pair.first == name)
                value = pair.second;
        }
        aligned.append({name, value});
    }
    return aligned;
}

// Sizes are UTF-16 code units, so a character outside the basic plane counts as two.
qsizetype totalSize(const QStringList& texts)
{
    qsizetype total = 0;
    for (const QString& text : texts)
        total += text.size();
    return total;
}

QStringList pairTexts(const QList<QPair<QString, QString>>& pairs, bool withNames)
{
    QStringList texts;
    for (const auto& pair : pairs) {
        if (withNames)
            texts << pair.first;
        texts << pair.second;
    }
    return texts;
}

} // namespace

// Walks the fields in table order and stops at the first one past a bound, so a single field is
// reported even when several are too long. Both bounds are inclusive: 60 items pass, while 61 fail
// with "61 éléments, 60 au plus" in the error.
bool summaryWithinBounds(const ReportSummary& summary, std::string& error)
{
    QStringList actionTexts;
    for (const SummaryAction& action : summary.actions)
        actionTexts << action.who << action.what << action.due;
    // The free-field names come from the template, the values from the answer.
    const struct {
        const QString& key;
        qsizetype items;
        qsizetype chars;
    } fields[] = {
        {SummaryKeys::resume, 1, summary.overview.size()},
        {SummaryKeys::decisions, summary.decisions.size(), totalSize(summary.decisions)},
        {SummaryKeys::actions, summary.actions.size(), totalSize(actionTexts)},
        {SummaryKeys::openPoints, summary.openPoints.size(), totalSize(summary.openPoints)},
        {SummaryKeys::fields, summary.fieldValues.size(), totalSize(pairTexts(summary.fieldValues, false))},
        {SummaryKeys::speakers, summary.speakerNames.size(), totalSize(pairTexts(summary.speakerNames, true))},
    };
    for (const auto& field : fields) {
        if (field.items <= kMaxSummaryFieldItems && field.chars <= kMaxSummaryFieldChars)
            continue;
        // When a field exceeds both bounds, the item count is the one reported.
        const std::string size = field.items > kMaxSummaryFieldItems
            ? std::to_string(field.items) + " éléments, " + std::to_string(kMaxSummaryFieldItems)
            : std::to_string(field.chars) + " caractères, " + std::to_string(kMaxSummaryFieldChars);
        error = "réponse trop longue pour le compte rendu (« " + field.key.toStdString() + " » : " + size
            + " au plus)";
        return false;
    }
    return true;
}

QJsonObject objectSchema(const QJsonObject& properties)
{
    // The required list is derived from the property keys, so a property added by a caller becomes
    // mandatory without a second list to maintain.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), QJsonArray::fromStringList(properties.keys())},
        {QStringLiteral("additionalProperties"), false},
    };
}

QJsonObject arraySchema(const QJsonObject& items)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("array")},
        {QStringLiteral("items"), items},
    };
}

bool querySummary(const LlmClient& client, const SynthesisInput& input, ReportSummary& summary,
                  std::string& error)
{
    QJsonObject answer;
    int tokens = 0;
    if (!llmRequest(client.endpoint, client.systemPrompt, synthesisMessage(input),
                    synthesisSchema(input), answer, tokens, error, client.stopRequested)) {
        return false;
    }
    // The bounds can only be checked once the answer has been read, so the reading goes into a
    // copy; writing straight into summary would leave it changed after a refusal.
    ReportSummary read = summary;
    readSummary(answer, read);
    readSpeakerNames(answer, read);
    // Aligning comes before the bounds check so that the free fields are measured as they will be
    // kept: a name the answer repeats counts once.
    read.fieldValues = alignedFields(read.fieldValues, input.freeFields);
    if (!summaryWithinBounds(read, error))
        return false;
    summary = read;
    return true;
}
