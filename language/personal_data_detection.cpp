// Finding personal data with the pattern table and the named-entity model, and masking a text.
#include "language/personal_data_masker.h"

#include "language/mask_patterns.h"
#include "language/ner_model.h"

// Masks a text in three steps: pattern matches are registered, then the model's spans, then
// substitute() replaces the known values in one pass. A value keeps its first category, so
// patterns win over the model. When the model fails the result is false, yet output is still
// masked with the values registered so far.
bool PersonalDataMasker::mask(const QString& input, QString& output, QString& error)
{
    output = input;
    if (!settings.enabled)
        return true;
    findPatternEntities(input);
    const bool ok = findModelEntities(input, error);
    output = substitute(input);
    return ok;
}

void PersonalDataMasker::findPatternEntities(const QString& text)
{
    for (const MaskPattern& pattern : maskPatterns()) {
        QRegularExpressionMatchIterator it = pattern.regex.globalMatch(text);
        while (it.hasNext())
            registerEntity(it.next().captured().trimmed(), pattern.category);
    }
}

bool PersonalDataMasker::findModelEntities(const QString& text, QString& error)
{
    // Without a model, masking rests on the other registered values and counts as a success.
    if (nerModel == nullptr)
        return true;
    QList<NerSpan> spans;
    const bool ok = nerModel->detect(text, spans, error);
    // After a failure detect() leaves no spans, so nothing is registered here.
    for (const NerSpan& span : spans) {
        const QString s = text.mid(span.start, span.length).trimmed();
        switch (span.category) {
        case NerCategory::Person:
            addPerson(s, false);
            break;
        case NerCategory::Location:
            if (settings.maskPlaces)
                registerEntity(s, MaskCategory::LIEU);
            break;
        case NerCategory::Organisation:
            if (settings.maskOrganisations)
                registerEntity(s, MaskCategory::ORGANISATION);
            break;
        default:
            break;
        }
    }
    return ok;
}
