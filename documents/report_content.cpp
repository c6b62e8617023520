// Builds the report content of a meeting and turns it into Word template values.
#include "documents/report_content.h"

#include "common/invisible_characters.h"
#include "common/meeting_format.h"
#include "documents/placeholder_names.h"

#include <QDateTime>

namespace {

// Gathers a meeting's texts into one report content and converts that content for its two outputs.
// A builder sets the fixed wording around the paragraphs; summary, note and hasSynthesis stay at
// their defaults for the caller to fill. After that, buildTemplateFields maps the content to Word
// placeholders, while readableReportContent makes the cleaned copy that the PDF is drawn from.
// Speaker renaming changes the content in place, so it has to run before either conversion to show
// in the result.
const QString kEmDash = QStringLiteral("\u2014");

} // namespace

// "20240305_143000" becomes "05/03/2024 à 14:30". A reference that does not parse is returned
// unchanged, so the reader still sees something that identifies the meeting.
QString displayDate(const QString& reference)
{
    const QDateTime when = QDateTime::fromString(reference, QLatin1String(MeetingFormat::kReferenceFormat));
    if (!when.isValid())
        return reference;
    return when.toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
}

// Starts from a fresh content, so nothing survives from an earlier use. Participants are trimmed
// here so that a blank entry counts as empty in the later isEmpty tests.
void initReportContent(ReportContent& content, const MeetingHeader& header,
                       const QStringList& paragraphs)
{
    content = ReportContent();
    content.label = header.label;
    content.dateText = displayDate(header.reference);
    content.reference = header.reference;
    content.participants = header.participants.trimmed();
    content.paragraphs = paragraphs;
}

// Sets no annexHeading, as the raw report's paragraphs are its main text and not an annex.
ReportContent buildRawReportContent(const MeetingHeader& header, const QStringList& paragraphs)
{
    ReportContent content;
    initReportContent(content, header, paragraphs);
    content.title = QStringLiteral("Texte brut de la réunion");
    content.subtitle = QStringLiteral("Transcription automatique, non relue et non corrigée.");
    content.banner = QStringLiteral("Texte brut \u2014 à relire avant diffusion");
    return content;
}

ReportContent buildFinalReportContent(const MeetingHeader& header, const QStringList& paragraphs)
{
    ReportContent content;
    initReportContent(content, header, paragraphs);
    content.title = QStringLiteral("Compte rendu de réunion");
    // Raw mode changes the subtitle and the annex heading only; title and banner are the same for
    // both kinds.
    content.subtitle = header.rawMode
        ? QStringLiteral("Texte brut de la transcription, sans relecture par une IA : "
                         "il peut contenir des erreurs.")
        : QStringLiteral("Synthèse rédigée et texte corrigé automatiquement à partir "
                         "de la transcription.");
    content.banner = QStringLiteral("À relire avant diffusion");
    // In raw mode no one corrected the text.
    content.annexHeading = header.rawMode ? QStringLiteral("Annexe : texte intégral")
                                          : QStringLiteral("Annexe : texte intégral corrigé");
    return content;
}

QString correctedOnlySubtitle()
{
    return QStringLiteral("Texte corrigé automatiquement à partir de la transcription.");
}

void renameSpeakers(ReportContent& content)
{
    const auto& pairs = content.summary.speakerNames;
    if (pairs.isEmpty())
        return;
    for (QString& paragraph : content.paragraphs) {
        for (const auto& pair : pairs) {
            // The " :" is part of the match, so "Intervenant 1" does not match a paragraph
            // starting "Intervenant 10 :". With the pair "Intervenant 1" and "Anna", "Intervenant
            // 1 : bonjour" becomes "Anna : bonjour". Names later in the paragraph stay as they
            // are.
            const QString prefix = pair.first + QStringLiteral(" :");
            if (paragraph.startsWith(prefix))
                paragraph = pair.second + QStringLiteral(" :") + paragraph.mid(prefix.size());
        }
    }
}

QStringList listOrDefault(const QStringList& list, const QString& fallback)
{
    return list.isEmpty() ? QStringList{fallback} : list;
}

// Each placeholder receives a list of texts. Apart from the full text, an empty source is replaced
// by a default wording or a dash, so the filled document shows that nothing was found.
TemplateFields buildTemplateFields(const ReportContent& content)
{
    TemplateFields fields;
    const ReportSummary& summary = content.summary;

    fields.values.insert(QLatin1String(Placeholder::kDate), {content.dateText});
    fields.values.insert(QLatin1String(Placeholder::kParticipants),
                         {content.participants.isEmpty() ? QStringLiteral("Non précisées")
                                                         : content.participants});
    QStringList resume = summary.overview.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The note, which explains a missing summary, comes before the dash. An overview made only of
    // line breaks also ends up here, since the split drops empty parts.
    if (resume.isEmpty())
        resume = {content.note.isEmpty() ? kEmDash : content.note};
    fields.values.insert(QLatin1String(Placeholder::kOverview), resume);
    fields.values.insert(QLatin1String(Placeholder::kDecisions),
                         listOrDefault(summary.decisions,
                                       QStringLiteral("Aucune décision relevée.")));
    fields.values.insert(QLatin1String(Placeholder::kOpenPoints),
                         listOrDefault(summary.openPoints,
                                       QStringLiteral("Aucun point en suspens.")));
    // Passed on without a fallback: with no paragraphs, the list is empty.
    fields.values.insert(QLatin1String(Placeholder::kText), content.paragraphs);

    // Free fields keep the name they have in the template. Their value is one item and is not
    // split at line breaks, unlike the overview.
    for (const auto& field : summary.fieldValues)
        fields.values.insert(field.first, {field.second.isEmpty() ? kEmDash : field.second});

    // Actions travel apart from the values because they fill rows with three cells, not a single
    // placeholder.
    fields.actions = summary.actions;
    return fields;
}

// Works on a copy, so the caller's content keeps its original characters.
ReportContent readableReportContent(const ReportContent& content)
{
    const auto clean = [](QString& text) { text = withoutControlCharacters(text); };
    const auto cleanAll = [&](QStringList& list) {
        for (QString& text : list)
            clean(text);
    };
    ReportContent readable = content;
    // The fields are listed by hand, so a new text field must be added here to be cleaned.
    // annexHeading is not in the list; the builders above give it fixed wording only.
    for (QString* text : {&readable.title, &readable.label, &readable.dateText, &readable.reference,
                          &readable.participants, &readable.subtitle, &readable.banner, &readable.note,
                          &readable.summary.overview})
        clean(*text);
    cleanAll(readable.paragraphs);
    cleanAll(readable.summary.decisions);
    cleanAll(readable.summary.openPoints);
    for (SummaryAction& action : readable.summary.actions) {
        clean(action.who);
        clean(action.what);
        clean(action.due);
    }
    // Looping over both addresses compiles only while the two lists have the same type.
    for (auto* pairs : {&readable.summary.fieldValues, &readable.summary.speakerNames}) {
        for (auto& pair : *pairs) {
            clean(pair.first);
            clean(pair.second);
        }
    }
    return readable;
}
