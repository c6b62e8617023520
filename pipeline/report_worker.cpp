// ReportWorker: model loading, the report thread, one meeting's processing and its attempts.
#include "pipeline/report_worker.h"

#include "common/activity_lines.h"
#include "common/log.h"
#include "common/meeting_format.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "common/store_transaction.h"
#include "documents/docx_template_filler.h"
#include "documents/mail_message.h"
#include "documents/pdf_report_writer.h"
#include "documents/report_content.h"
#include "language/correction_proposal.h"
#include "language/llm_request.h"
#include "language/personal_data_masker.h"
#include "language/text_splitter.h"
#include "pipeline/blocking_queue.h"
#include "pipeline/clean_transcript.h"
#include "pipeline/correction_stage.h"
#include "pipeline/synthesis_stage.h"

#include <QFile>

#include <chrono>

namespace {

// Takes meeting ids off a queue on one thread and carries each meeting through the raw-text mail,
// the report documents and the report mail. loadModels fills the prompts and models that the
// thread later reads, so it has to finish before start. run owns the database connection and
// passes it down; processMeeting loads the meeting once and hands the same row, header and
// paragraphs to the later steps. The stored status decides what is left to do, so a meeting queued
// again in ReportReady goes straight to its mail. The waits, the stages and the mail tries share
// stopRequested in order to end early.
const QString kRawPdfSuffix = QString::fromLatin1(MeetingFormat::kRawPdfSuffix);
const QString kReportPdfSuffix = QString::fromLatin1(MeetingFormat::kReportPdfSuffix);
const QString kReportDocxSuffix = QString::fromLatin1(MeetingFormat::kReportDocxSuffix);
const QString kPdfType = QStringLiteral("application/pdf");
const QString kDocxType = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");

// Leaves text as it was when the file cannot be opened; loadModels relies on this, since an empty
// prompt then means that the cloud step is not set up.
bool readWholeFile(const QString& path, std::string& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = file.readAll().toStdString();
    return true;
}

// Attaches the file, or says which one could not be read.
bool attachReportFile(MailMessage& mail, const QString& path, const QString& type, QString& error)
{
    if (mail.attachFile(path, type))
        return true;
    error = QStringLiteral("pièce jointe illisible : ") + path;
    return false;
}

std::string prefixOf(const QString& reference)
{
    return ActivityLine::meetingHead(reference.toStdString());
}

} // namespace

void logTextSentToAi(const QString& label, const QString& userText)
{
    // QString::size counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    logMessage("texte envoyé à " + label.toStdString() + " : " + std::to_string(userText.size())
               + " caractères (texte complet dans le fichier log)");
    logDetail("texte envoyé à " + label.toStdString() + " :\n" + userText.toStdString());
}

// The settings are copied, but the queue is only borrowed and must outlive the thread. localModel
// is constructed even with an empty path; hasLocalModel is what tells the other methods whether it
// may be loaded and used.
ReportWorker::ReportWorker(const AppSettings& settings, BlockingQueue* queue, const ReportPauses& pauses)
    : settings(settings),
      queue(queue),
      pauses(pauses),
      localModel(settings.llamaModel.toStdString(), settings.llamaThreads, 4096),
      hasLocalModel(!settings.llamaModel.isEmpty())
{
}

// Destroying a joinable std::thread ends the program, hence the join. Nothing here asks for a stop
// or closes the queue: as long as pop keeps waiting for an id, this waits too.
ReportWorker::~ReportWorker()
{
    if (thread.joinable())
        thread.join();
}

// Returns false when the local model, its prompt or the name detection model fails to load.
// Unreadable cloud prompts do not change the result.
bool ReportWorker::loadModels(QString& error)
{
    // A local model failure is only noted here, so that the prompts, the observer and the log
    // lines below are still handled.
    bool ok = true;
    if (hasLocalModel) {
        logMessage("chargement du modèle de correction (" + settings.llamaModel.toStdString() + ")...");
        if (!readWholeFile(settings.llamaPrompt, localPrompt) || !localModel.load(correctionsGrammar())) {
            error = QStringLiteral("chargement du modèle ou de la consigne impossible : ") + settings.llamaModel;
            ok = false;
        }
    }
    // The prompt is read only when a key is set. correctionPromptText therefore stays empty
    // without a key or without a readable file, and the log lines below go by that text, not by
    // the key.
    if (!settings.correction.apiKey.isEmpty())
        readWholeFile(settings.correctionPrompt, correctionPromptText);
    if (!settings.synthesis.apiKey.isEmpty())
        readWholeFile(settings.synthesisPrompt, synthesisPromptText);
    // After a local model failure the name detection model is not tried, which keeps the first
    // reason in error.
    const bool result = ok && loadNerModel(error);
    setLlmRequestObserver(logTextSentToAi);

    if (!correctionPromptText.empty()) {
        const std::string model = settings.correction.model.toStdString();
        const std::string local = hasLocalModel ? ", modèle local en secours" : ", sans modèle local";
        logMessage(settings.correction.openAiCompatible ? "correction par " + model + " (API compatible OpenAI)" + local
                                                        : "correction par Claude (" + model + ")" + local);
    } else {
        logMessage("correction par le modèle local seul");
    }
    if (!synthesisPromptText.empty()) {
        const std::string model = settings.synthesis.model.toStdString();
        logMessage(settings.synthesis.openAiCompatible ? "synthèse par " + model + " (API compatible OpenAI)"
                                                       : "synthèse par Claude (" + model + ")");
    } else {
        logMessage("synthèse indisponible (IA non réglée)");
    }
    if (!settings.correctionFallback.apiKey.isEmpty() || !settings.synthesisFallback.apiKey.isEmpty())
        logMessage("Claude en secours si le service choisi ne répond pas");
    return result;
}

// With masking switched off nothing is loaded and this counts as success; produceReport then gives
// the masker a null model instead of nerModel.
bool ReportWorker::loadNerModel(QString& error)
{
    if (!settings.privacy.enabled) {
        logMessage("attention : données personnelles envoyées telles quelles à l'IA ([confidentialite] actif=false)");
        return true;
    }
    logMessage("chargement du modèle de détection des noms (données personnelles masquées avant l'IA)...");
    return nerModel.load(settings.privacy.ner, error);
}

// The thread keeps a pointer to this object and reads the models without a lock, so they must not
// be loaded again while it runs.
void ReportWorker::start()
{
    thread = std::thread([this] { run(); });
}

void ReportWorker::requestStop()
{
    // The flag is set before the abort, so code that comes back from a cut generation already
    // finds stopRequested true and does not take the cut for an ordinary failure.
    stopRequested.exchange(true);
    localModel.requestAbort();
}

// A second call does nothing, because the thread is no longer joinable after the first; the
// destructor can thus follow an explicit join.
void ReportWorker::join()
{
    if (thread.joinable())
        thread.join();
}

void ReportWorker::run()
{
    // Created inside the thread and handed by reference to every step, so the whole of a meeting's
    // reading and recording goes through this one connection.
    StoreConnection connection(meetingsDbPath(settings.dataDir), QStringLiteral("report"));
    if (!connection.open()) {
        logMessage("thread rapport : base inaccessible (" + connection.lastError().toStdString() + ")");
        return;
    }
    int64_t meetingId = 0;
    // After a stop the remaining ids are still popped but not processed, which empties the queue
    // until pop returns false and ends the thread.
    while (queue->pop(meetingId)) {
        if (!stopRequested)
            processMeeting(connection, meetingId);
    }
}

void ReportWorker::processMeeting(StoreConnection& connection, int64_t meetingId)
{
    MeetingRow row;
    MeetingHeader header;
    QStringList paragraphs;
    if (!loadMeeting(connection, meetingId, row, header, paragraphs)) {
        logMessage(ActivityLine::chunkLinesHead(meetingId) + ActivityLine::kKeyEnd + "lecture en base impossible");
        return;
    }
    // Sent before any report attempt, so the participants' raw text does not wait for the retries.
    // Its failure does not hold back the report.
    if (row.useAi)
        sendRawText(connection, row, header, paragraphs);
    if (row.status == MeetingStatus::Finalizing) {
        // With 4 attempts there are at most 3 waits, after attempts 1, 2 and 3: 15 minutes in all
        // with the default pause. When all fail, the row stays in Finalizing and no report mail is
        // tried.
        for (int attempt = 1; attempt <= kReportAttempts; ++attempt) {
            if (stopRequested)
                break;
            if (produceReport(connection, row, header, paragraphs)) {
                // produceReport changes the state in the database only; this local copy has to
                // follow, or the test below would skip the mail.
                row.status = MeetingStatus::ReportReady;
                break;
            }
            if (attempt < kReportAttempts && !stopRequested)
                waitBeforeRetry();
        }
    }
    // True for a report made just now and for one left unsent by an earlier run, whose files are
    // then mailed without being made again.
    if (row.status == MeetingStatus::ReportReady)
        sendReport(connection, row, header);
}

bool ReportWorker::loadMeeting(StoreConnection& connection, int64_t meetingId, MeetingRow& row, MeetingHeader& header,
                               QStringList& paragraphs)
{
    MeetingStore store(connection.database());
    QList<SegmentRow> segments;
    // The segments are read only if the row was found. On false the header and paragraphs below
    // are still filled from whatever was read, so the caller must not use them.
    const bool read = store.meetingById(meetingId, row) && store.meetingSegments(meetingId, segments);
    header.reference = row.reference;
    header.label = QStringLiteral("Réunion");
    header.participants = row.participants;
    header.rawMode = !row.useAi;

    std::string text;
    // The added space keeps the last word of one segment from fusing with the first word of the
    // next.
    for (const SegmentRow& segment : segments)
        text += segment.text.toStdString() + " ";
    paragraphs.clear();
    for (const std::string& piece : packSentences(cleanTranscript(text), MeetingFormat::kPieceWords))
        paragraphs.append(QString::fromStdString(piece));
    return read;
}

void ReportWorker::sendRawText(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header,
                               const QStringList& paragraphs)
{
    MeetingStore store(connection.database());
    bool alreadySent = false;
    // A failed lookup returns as well: the mail goes out only when the database has clearly
    // answered that it was not sent.
    if (!store.isDeliverySent(row.id, DeliveryKind::Raw, alreadySent) || alreadySent)
        return;
    const QString path = meetingFilePath(settings.dataDir, header.reference, kRawPdfSuffix);
    MailMessage mail = buildRawTextMail(settings, header);
    QString error;
    // Recorded the moment the server accepts it: a kill before QUIT must not send it again.
    bool recorded = false;
    QString recordError;
    // sendMail runs this before it returns, so recorded and recordError are settled when the
    // status is chosen below. They are captured by reference and must outlive that call.
    const auto record = [&] {
        recorded = store.markDeliverySent(row.id, DeliveryKind::Raw, path);
        if (!recorded)
            recordError = store.lastError();
    };
    bool stopped = false;
    // The order matters: the PDF has to exist before it can be attached, and attached before the
    // mail leaves. The first step that fails skips the rest and leaves its reason in error.
    const bool sent = renderReportPdf(buildRawReportContent(header, paragraphs), path, error)
        && attachReportFile(mail, path, kPdfType, error) && sendMail(mail, error, record, stopped);
    std::string status;
    if (sent) {
        status = recorded ? ActivityLine::mailedText() : ActivityLine::mailedNotRecordedText(recordError.toStdString());
    } else {
        // A try cut by a stop is no attempt: the next start sends the mail.
        int attempts = 0;
        // stopped is still false when rendering or attaching failed, so such a failure is recorded
        // as an attempt.
        if (!stopped)
            store.markDeliveryFailed(row.id, DeliveryKind::Raw, error, attempts);
        status = ActivityLine::notMailedText(error.toStdString());
    }
    logMessage(ActivityLine::rawTextMailLine(header.reference.toStdString(), status));
}

// One full attempt, from the paragraphs to the two documents. It keeps no partial result in
// memory: masker, stages and content are built anew on each call. True means that this call moved
// the meeting to ReportReady.
bool ReportWorker::produceReport(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header,
                                 const QStringList& paragraphs)
{
    PersonalDataMasker masker(settings.privacy.enabled ? &nerModel : nullptr, settings.privacy);
    // The participants are added before either stage runs; both stages then work with this same
    // masker.
    masker.addParticipants(row.participants);
    CorrectionStage correction(settings, correctionPromptText, hasLocalModel ? &localModel : nullptr, localPrompt,
                               stopRequested);
    SynthesisStage synthesis(settings, synthesisPromptText, &stopRequested);

    QStringList corrected;
    const bool correctedOk = correction.run(connection, row, header, paragraphs, masker, corrected);
    ReportContent content = buildFinalReportContent(header, corrected);

    bool proceed = false;
    QString templatePath;
    QStringList freeFields;
    QString error;
    // Each step runs only if the one before succeeded. A stop that arrives during the stages
    // leaves proceed false, so no document is written and the meeting stays in Finalizing for a
    // later start.
    if (correctedOk && synthesis.chooseTemplate(row, templatePath, freeFields, error)
        && synthesis.run(connection, row, freeFields, masker, content))
        proceed = !stopRequested;
    // Done before rendering, so the PDF and the Word document are filled from the same renamed
    // content.
    renameSpeakers(content);

    bool changed = false;
    bool transitioned = false;
    if (proceed) {
        const QString pdfPath = meetingFilePath(settings.dataDir, header.reference, kReportPdfSuffix);
        const QString docxPath = meetingFilePath(settings.dataDir, header.reference, kReportDocxSuffix);
        // The state is changed last: ReportReady must mean that both files were written, because
        // sendReport attaches them without making them.
        if (renderReportPdf(content, pdfPath, error)
            && fillTemplate(templatePath, buildTemplateFields(content), docxPath, error)) {
            MeetingStore store(connection.database());
            transitioned = store.transitionMeeting(row.id, MeetingStatus::Finalizing, MeetingStatus::ReportReady, changed);
            if (!transitioned)
                error = QStringLiteral("état de la réunion non enregistré (") + store.lastError() + QLatin1Char(')');
        }
    }
    // A failed correction puts nothing in this error, since run is not given it; only the later
    // steps are reported here.
    if (!error.isEmpty())
        logMessage(prefixOf(header.reference) + error.toStdString());
    // A transition that ran without changing the row gives false, so this attempt does not lead to
    // a mail.
    return transitioned && changed;
}

void ReportWorker::waitBeforeRetry()
{
    logMessage("nouvel essai de correction dans 5 min");
    pause(pauses.retry);
}

void ReportWorker::pause(std::chrono::milliseconds length)
{
    if (stopRequested)
        return;
    // The deadline is fixed once on the steady clock, so neither late wake-ups nor a change of the
    // system time add up over the steps.
    const auto deadline = std::chrono::steady_clock::now() + length;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        // The last step is shortened to what is left: a pause of 2.5 s sleeps about 1, 1 and 0.5
        // s. A stop is therefore noticed within about one second.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(1), deadline - now));
        if (stopRequested)
            return;
    }
}

void ReportWorker::sendReport(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header)
{
    const QString pdfPath = meetingFilePath(settings.dataDir, header.reference, kReportPdfSuffix);
    const QString docxPath = meetingFilePath(settings.dataDir, header.reference, kReportDocxSuffix);
    MailMessage mail = buildReportMail(settings, header);
    QString error;
    MeetingStore store(connection.database());
    bool recorded = false;
    QString recordError;
    // The row and the state together: a kill between the two would send the minutes again.
    const auto record = [&] {
        bool changed = false;
        StoreTransaction transaction(connection.database());
        // The chain stops at the first failure, so commit is reached only when both the delivery
        // and the move to Mailed have succeeded.
        recorded = transaction.begun()
            && store.markDeliverySent(row.id, DeliveryKind::Final, pdfPath + QLatin1Char(';') + docxPath)
            && store.transitionMeeting(row.id, MeetingStatus::ReportReady, MeetingStatus::Mailed, changed)
            && transaction.commit();
        if (!recorded)
            recordError = transaction.failureText(store.lastError());
    };
    bool stopped = false;
    // Both documents are required: if either cannot be read, no mail is tried, and the failure is
    // recorded below since stopped is still false.
    const bool sent = attachReportFile(mail, pdfPath, kPdfType, error) && attachReportFile(mail, docxPath, kDocxType, error)
        && sendMail(mail, error, record, stopped);
    // A mail that was accepted but not recorded is not marked as failed; only its log line tells
    // the difference.
    if (!sent && !stopped) {
        int attempts = 0;
        store.markDeliveryFailed(row.id, DeliveryKind::Final, error, attempts);
    }
    std::string outcome = ActivityLine::reportNotMailedText(error.toStdString());
    if (sent)
        outcome = recorded ? ActivityLine::mailedText() : ActivityLine::mailedNotRecordedText(recordError.toStdString());
    logMessage(ActivityLine::reportMailLine(header.reference.toStdString(), outcome));
}
