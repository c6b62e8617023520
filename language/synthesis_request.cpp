// Building the synthesis request and reading its answer.
#include "language/synthesis_request.h"

#include "language/llm_request.h"
#include "language/summary_json.h"

#include <QJsonArray>

namespace {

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
        message += QStringLiteral("\nLe texte est découpé par prise de parole "
                                  "(« Intervenant N : ») : remplis « intervenants » selon la "
                                  "règle 11.");
    }
    message += QStringLiteral("\n\nTexte de la réunion :\n") + input.text;
    return message;
}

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

} // namespace

QJsonObject objectSchema(const QJsonObject& properties)
{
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
    readSummary(answer, summary);
    readSpeakerNames(answer, summary);
    summary.fieldValues = alignedFields(summary.fieldValues, input.freeFields);
    return true;
}
