// CorrectionStage: stored text, speakers, lexicon, masking, correction, unmasking.
#include "pipeline/correction_stage.h"

#include "common/activity_lines.h"
#include "common/log.h"
#include "common/meeting_format.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "documents/meeting_header.h"
#include "language/cloud_correction.h"
#include "language/correction_outcome.h"
#include "language/lexicon.h"
#include "language/llm_client.h"
#include "language/local_corrector.h"
#include "language/personal_data_masker.h"
#include "language/text_splitter.h"
#include "pipeline/speaker_separation.h"

#include <chrono>

namespace {

// Turns the paragraphs of one meeting into corrected text and stores it, so that a later attempt
// returns the stored text without correcting again. run() drives the work: it looks for stored
// text first, then joins the paragraphs, applies speakers and lexicon, masks, corrects, unmasks
// and saves. One CorrectionOutcome is passed down and filled by whichever corrector ran last. The
// same masker has to serve the whole run, because what it masked before the correction it must
// restore afterwards.
constexpr int kCorrectedWindow = 1;

std::string prefixOf(const MeetingRow& row)
{
    return ActivityLine::meetingHead(row.reference.toStdString());
}

void resetOutcome(CorrectionOutcome& outcome)
{
    outcome = CorrectionOutcome();
}

std::string serviceLabel(const LlmEndpoint& endpoint)
{
    const std::string model = endpoint.model.toStdString();
    return endpoint.openAiCompatible ? model : "Claude (" + model + ")";
}

} // namespace

// Settings and prompts are copied, but the local model and the stop flag stay the caller's: both
// must outlive the stage.
CorrectionStage::CorrectionStage(const AppSettings& settings, const std::string& systemPrompt, LocalLlm* localModel,
                                 const std::string& localPrompt, const std::atomic<bool>& stopRequested)
    : settings(settings),
      correctionPromptText(systemPrompt),
      localModel(localModel),
      localPrompt(localPrompt),
      stopRequested(stopRequested)
{
}

bool CorrectionStage::run(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header,
                          const QStringList& paragraphs, PersonalDataMasker& masker, QStringList& corrected)
{
    MeetingStore store(connection.database());
    QString stored;
    bool found = false;
    // A failed read ends the attempt, while a missing text only means that the correction still
    // has to be made; the two must not be confused.
    if (!store.cleanedTextWindow(row.id, kCorrectedWindow, stored, found)) {
        logMessage(prefixOf(row) + "lecture du texte corrigé impossible (" + store.lastError().toStdString() + ")");
        return false;
    }
    // Split on the separator that joined the pieces when they were saved, so the caller gets the
    // same list as from a fresh correction, less any empty pieces.
    if (found) {
        corrected = stored.split(QLatin1String(paragraphSeparator), Qt::SkipEmptyParts);
        return true;
    }

    std::string text = paragraphs.join(QLatin1Char(' ')).toStdString();
    separateSpeakers(AppSettings(settings), connection, row, text);

    int replacements = 0;
    text = applyLexicon(QString::fromStdString(text), loadLexicon(lexiconPath(settings.dataDir)), replacements)
               .toStdString();
    if (replacements > 0)
        logMessage(prefixOf(row) + "lexique, " + std::to_string(replacements) + " remplacement(s)");

    // The clock starts after speakers and lexicon, so the stored and logged duration covers
    // masking, correction and unmasking only.
    const auto started = std::chrono::steady_clock::now();
    CorrectionOutcome outcome;
    bool ok = false;
    bool masked = true;
    if (row.useAi) {
        QString maskedText;
        masked = maskForAi(row, masker, text, maskedText);
        if (masked)
            ok = correctWithAi(row, header, masker, maskedText.toStdString(), outcome);
    } else {
        ok = keepRawText(row, text, outcome);
    }
    // With a local model every piece comes back, corrected or not; a failed masking sent
    // nothing anywhere and leaves no text to store.
    const bool produced = ok || (masked && localModel);

    // The correctors saw masked text, so their log lines carry its placeholders and are unmasked
    // like the pieces.
    for (const std::string& line : outcome.logLines)
        logMessage("  " + masker.unmask(QString::fromStdString(line)).toStdString());
    corrected.clear();
    for (const std::string& piece : outcome.pieces)
        corrected.append(masker.unmask(QString::fromStdString(piece)));

    const auto elapsed = std::chrono::steady_clock::now() - started;
    const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (!produced) {
        logMessage(ActivityLine::correctionImpossibleLine(row.reference.toStdString()));
        return false;
    }
    bool result = false;
    // One window spans chunk 1 to row.lastIndex. Whatever is saved here is returned as final by
    // later runs, so nothing is saved once a stop is requested, when the pieces may be incomplete.
    if (!stopRequested)
        result = store.saveTextWindow(row.id, kCorrectedWindow, 1, row.lastIndex,
                                      corrected.join(QLatin1String(paragraphSeparator)), elapsedMs, outcome.tokens);
    logMessage(ActivityLine::correctionCountLine(row.reference.toStdString(), outcome.corrections, outcome.rejected,
                                                 elapsedMs / 1000, ok));
    // After a stop the save was normally not even tried, so there is no database error to report.
    if (!result && !stopRequested)
        logMessage(prefixOf(row) + "texte corrigé non enregistré (" + store.lastError().toStdString() + ")");
    return result;
}

bool CorrectionStage::maskForAi(const MeetingRow& row, PersonalDataMasker& masker, const std::string& text,
                                QString& masked)
{
    QString error;
    // A failure here returns false before any corrector is called, the local model included.
    if (!masker.mask(QString::fromStdString(text), masked, error)) {
        logMessage(prefixOf(row) + "masquage des données personnelles impossible (" + error.toStdString()
                   + "), rien n'est envoyé à l'IA");
        return false;
    }
    if (settings.privacy.enabled) {
        const QStringList lines = masker.mappingLines();
        logMessage(ActivityLine::maskedLine(row.reference.toStdString(), int(lines.size())));
        logDetail(prefixOf(row) + "données personnelles masquées :\n  " + lines.join(QStringLiteral("\n  ")).toStdString());
    }
    return true;
}

bool CorrectionStage::correctWithAi(const MeetingRow& row, const MeetingHeader& header, PersonalDataMasker& masker,
                                    const std::string& masked, CorrectionOutcome& outcome)
{
    // Without a prompt no service is called, so the lexicon is not loaded and masked for nothing.
    const std::string context = correctionPromptText.empty() ? std::string() : correctionContext(row, header, masker);
    const LlmEndpoint services[] = {settings.correction, settings.correctionFallback};
    bool ok = false;
    // The main service comes first, then the fallback, and the loop ends at the first success. A
    // service without a key is passed over: if only the fallback has one, it runs at i = 1 and is
    // logged with " (secours)".
    for (int i = 0; i < 2 && !ok; ++i) {
        if (stopRequested || correctionPromptText.empty())
            break;
        const LlmEndpoint& service = services[i];
        if (service.apiKey.isEmpty())
            continue;
        logMessage(ActivityLine::correctionByLine(row.reference.toStdString(), serviceLabel(service) + (i == 0 ? "" : " (secours)")));
        // Each service starts from an empty outcome, and a failed one is emptied again below;
        // otherwise its pieces, counts and tokens would mix with those of the next corrector.
        resetOutcome(outcome);
        std::string error;
        ok = correctTextWithLlm(LlmClient(service, correctionPromptText, &stopRequested), context, masked, outcome, error);
        if (!ok) {
            logMessage(prefixOf(row) + error);
            resetOutcome(outcome);
        }
    }
    // The local model gets the same masked text, so run() can unmask its pieces in the same way.
    // Even when it returns false, run() still stores the pieces it gave back.
    if (!ok && !stopRequested && localModel) {
        logMessage(ActivityLine::correctionByLine(row.reference.toStdString(), "le modèle local"));
        ok = LocalCorrector(localModel, localPrompt).correct(masked, outcome);
    }
    return ok;
}

bool CorrectionStage::keepRawText(const MeetingRow& row, const std::string& text, CorrectionOutcome& outcome)
{
    logMessage(ActivityLine::rawTextLine(row.reference.toStdString()));
    resetOutcome(outcome);
    // Raw text is cut into pieces too, so that run() joins and stores it with paragraph separators
    // like a corrected text.
    outcome.pieces = splitIntoPieces(text, MeetingFormat::kPieceWords);
    return true;
}

std::string CorrectionStage::correctionContext(const MeetingRow& row, const MeetingHeader& header,
                                               PersonalDataMasker& masker)
{
    QStringList kept;
    const QStringList terms = lexiconTerms(loadLexicon(lexiconPath(settings.dataDir)));
    for (const QString& term : terms) {
        QString masked;
        QString error;
        // A term is listed only if masking leaves it unchanged. One that the masker alters would
        // put personal data in the prompt.
        if (masker.mask(term, masked, error) && masked == term)
            kept.append(term);
    }
    QString instruction;
    QString error;
    // If the instruction cannot be masked it is dropped, and the correction goes on without it.
    if (!masker.mask(row.instruction, instruction, error))
        instruction.clear();

    QString line = header.label;
    if (!instruction.isEmpty())
        line += QStringLiteral(". ") + instruction;
    if (!kept.isEmpty())
        line += QStringLiteral(". Orthographe connue des noms et termes de l'utilisateur : ") + kept.join(QStringLiteral(", "));
    return line.toStdString();
}
