// SynthesisStage: template choice, cache lookup, masked request with fallback, unmasked answer.
#include "pipeline/synthesis_stage.h"

#include "common/activity_lines.h"
#include "common/log.h"
#include "common/meeting_format.h"
#include "common/meeting_store.h"
#include "common/settings_file.h"
#include "common/store_connection.h"
#include "documents/docx_reader.h"
#include "documents/report_content.h"
#include "language/llm_client.h"
#include "language/personal_data_masker.h"
#include "language/summary_json.h"
#include "language/synthesis_request.h"

#include <QDir>
#include <QFileInfo>

// Chooses the report's template and fills its content with a summary or with a note saying why
// there is none. chooseTemplate comes first, since the free fields it finds are handed to run and
// become part of the request. run prefers the stored summary, then rules out meetings without AI
// or without a system prompt, and only then calls requestSummary, which masks the texts, queries
// the service or its fallback, and unmasks the answer. The paragraphs must already be in the
// content, as they are the text sent.
const QString kDefaultWritingInstruction =
    QStringLiteral("Rédige un compte rendu clair et factuel, dans un style professionnel et concis.");
// The header's extern declarations give this constant and the one above external linkage; a const
// at namespace scope would otherwise be visible in this file only.
const QString kMeetingTemplateFileName = QString::fromLatin1(MeetingFormat::kMeetingTemplateFile);

namespace {

const QString kNoteRawText = QStringLiteral("Pas de synthèse : texte brut demandé, sans IA en ligne.");
const QString kNoteNotConfigured = QStringLiteral("Synthèse indisponible : l'IA n'est pas réglée.");
const QString kNoteNoAnswer = QStringLiteral("Synthèse indisponible : le service n'a pas répondu.");

std::string prefixOf(const MeetingRow& meeting)
{
    return ActivityLine::meetingHead(meeting.reference.toStdString());
}

} // namespace

// Settings and prompt are copied, but the flag is kept as a pointer and must outlive the stage.
// Null means that no stop can be requested.
SynthesisStage::SynthesisStage(const AppSettings& settings, const std::string& systemPrompt,
                               const std::atomic<bool>* stopRequested)
    : settings(settings), systemPrompt(systemPrompt), stopRequested(stopRequested)
{
}

// The meeting's own template wins, then the user's, then the default one. The result is false only
// when the template finally chosen cannot be read.
bool SynthesisStage::chooseTemplate(const MeetingRow& meeting, QString& templatePath, QStringList& freeFields,
                                    QString& error)
{
    const QString meetingTemplate = QDir(meetingFolder(settings.dataDir, meeting.reference)).filePath(kMeetingTemplateFileName);
    QStringList names;
    bool ok = false;
    bool chosen = false;
    if (QFileInfo::exists(meetingTemplate)) {
        // A separate error string keeps a bad meeting template from failing the call: the problem
        // is logged and the next choice is tried.
        QString localError;
        templatePath = meetingTemplate;
        chosen = ok = listPlaceholders(meetingTemplate, names, localError);
        if (!ok && !localError.isEmpty())
            logMessage(ActivityLine::templateReplacedLine(meeting.reference.toStdString(), localError.toStdString()));
    }
    if (!chosen) {
        const QString user = userTemplatePath(settings.dataDir);
        // The default stands in for a missing user template only; one that exists but cannot be
        // read fails the call with its error.
        templatePath = QFileInfo::exists(user) ? user : defaultTemplatePath();
        ok = listPlaceholders(templatePath, names, error);
    }

    freeFields.clear();
    for (const QString& name : names) {
        if (isFreePlaceholder(name))
            freeFields.append(name);
    }
    logMessage(ActivityLine::templateLine(meeting.reference.toStdString(), QDir::toNativeSeparators(templatePath).toStdString(),
                                          freeFields.join(QStringLiteral(", ")).toStdString()));
    return ok;
}

// A request that fails is no failure here: the report goes on with a note, and since nothing is
// stored, the next attempt asks again.
bool SynthesisStage::run(StoreConnection& connection, const MeetingRow& meeting, const QStringList& freeFields,
                         PersonalDataMasker& masker, ReportContent& content)
{
    MeetingStore store(connection.database());
    QString cached;
    bool found = false;
    // The return value tells whether the query worked, found whether a summary exists; only the
    // first makes run fail.
    const bool looked = store.loadSummary(meeting.id, cached, found);
    content.hasSynthesis = true;
    if (!looked) {
        logMessage(prefixOf(meeting) + "lecture de la synthèse impossible (" + store.lastError().toStdString() + ")");
        return false;
    }
    if (found) {
        // A summary stored before the bounds held is asked for again rather than laid out.
        ReportSummary stored;
        summaryFromJson(cached, stored);
        std::string bound;
        if (summaryWithinBounds(stored, bound)) {
            content.summary = stored;
            return true;
        }
        // Control falls through to the checks below, so a discarded summary is replaced only if AI
        // is allowed, configured and answers.
        logMessage(prefixOf(meeting) + "synthèse enregistrée écartée (" + bound + ")");
    }
    // Tested after the cache, so a summary already stored is used even for a meeting that asks for
    // raw text.
    if (!meeting.useAi) {
        content.note = kNoteRawText;
        return true;
    }
    if (systemPrompt.empty()) {
        content.note = kNoteNotConfigured;
        content.subtitle = correctedOnlySubtitle();
        return true;
    }
    std::string error;
    if (!requestSummary(meeting, freeFields, masker, content, error)) {
        content.note = kNoteNoAnswer;
        content.subtitle = correctedOnlySubtitle();
        logMessage(ActivityLine::synthesisImpossibleLine(meeting.reference.toStdString(), error));
        return true;
    }
    // requestSummary has already unmasked the summary, so the stored JSON holds the real values
    // and the cached path above needs no masker.
    const bool saved = store.saveSummary(meeting.id, summaryToJson(content.summary));
    logMessage(ActivityLine::synthesisDoneLine(meeting.reference.toStdString(), size_t(content.summary.decisions.size()),
                                               size_t(content.summary.actions.size())));
    if (!saved)
        logMessage(prefixOf(meeting) + "synthèse non enregistrée (" + store.lastError().toStdString() + ")");
    // On a failed save the content still holds the summary, yet the caller gets false.
    return saved;
}

bool SynthesisStage::requestSummary(const MeetingRow& meeting, const QStringList& freeFields,
                                    PersonalDataMasker& masker, ReportContent& content, std::string& error)
{
    const std::string prefix = prefixOf(meeting);
    logMessage(ActivityLine::synthesisStartLine(meeting.reference.toStdString()));

    SynthesisInput input;
    input.freeFields = freeFields;
    // Recognises text rewritten by speaker from the start of its first paragraph; the emptiness
    // test must come first, as first() needs an element.
    input.speakerTurns = !content.paragraphs.isEmpty() && content.paragraphs.first().startsWith(QStringLiteral("Intervenant "));
    // An instruction of blanks only counts as none; any other is sent untrimmed.
    const QString instruction =
        meeting.instruction.trimmed().isEmpty() ? kDefaultWritingInstruction : meeting.instruction;
    QString maskError;
    // One masker handles all three texts, and unmaskSummary later relies on the same object. The
    // first failure ends the chain before any request is made.
    if (!masker.mask(instruction, input.instruction, maskError)
        || !masker.mask(meeting.participants, input.participants, maskError)
        || !masker.mask(content.paragraphs.join(QLatin1String(paragraphSeparator)), input.text, maskError)) {
        error = "masquage des données personnelles impossible : " + maskError.toStdString();
        return false;
    }
    if (settings.privacy.enabled) {
        logDetail(prefix + "données personnelles masquées pour la synthèse :\n  "
                  + masker.mappingLines().join(QStringLiteral("\n  ")).toStdString());
    }

    if (!querySummary(LlmClient(settings.synthesis, systemPrompt, stopRequested), input, content.summary, error)) {
        // Without a fallback key, or once a stop is requested, the first service's error is what
        // the caller gets.
        if (settings.synthesisFallback.apiKey.isEmpty() || (stopRequested && stopRequested->load()))
            return false;
        logMessage(ActivityLine::synthesisFallbackLine(meeting.reference.toStdString(), error));
        // The first error is logged by now; cleared, the string can only report what the fallback
        // says.
        error.clear();
        if (!querySummary(LlmClient(settings.synthesisFallback, systemPrompt, stopRequested), input, content.summary, error))
            return false;
    }
    masker.unmaskSummary(content.summary);
    return true;
}
