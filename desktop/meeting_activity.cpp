// The log-line patterns of the meeting in progress and what each one changes.
#include "desktop/meeting_activity.h"

#include "common/activity_lines.h"
#include "desktop/delivery_failures.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Turns each logged line into the state of one meeting. onLogLine strips the time and tries the
// recognisers in table order; apply then updates the fields and steps, and changed is emitted.
// Chunk lines are tied to reference, report and AI lines to reportReference, and a report line
// with a new key clears the steps through followReport before it is applied. Delivery depends on
// synthesis: a template line seen too early only sets deliveryDeferred, which endSynthesis later
// acts on.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The line without the "HH:mm:ss  " that the window's sink puts before every logged message.
QString withoutTime(const QString& line)
{
    // Compiled once, at the first call. Both spaces belong to the prefix, so "12:34:56  abc" loses
    // ten characters and gives "abc"; a line without the prefix comes back unchanged.
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
    const QRegularExpressionMatch match = time.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength()) : line;
}

// A shared line text as a literal piece of a pattern.
QString lit(const char* utf8)
{
    // Escaping matters because the shared texts may hold characters such as parentheses or dots,
    // which a pattern would otherwise interpret.
    return QRegularExpression::escape(QString::fromUtf8(utf8));
}

// Digits too large for an int give 0, since toInt reports the overflow only through its return
// value here.
int number(const QRegularExpressionMatch& match, int group)
{
    return match.captured(group).toInt(nullptr, 10);
}

} // namespace

// The underlying type must stay the same as in the header's forward declaration.
enum class MeetingActivity::LineKind : int {
    ChunkStart, ChunkReceived, ChunkTranscribed, MeetingFinished,
    Separating, Speakers, NotSeparated, Masked, RawText, TemplateUnreadable, Template,
    ReportMailed, ReportNotMailed, RawTextNotMailed,
    CorrectionBy, CorrectionCount, CorrectionImpossible,
    SynthesisByAi, SynthesisFallback, SynthesisDone, SynthesisImpossible,
};

// A line kind and its pattern, matched at the start of the line without its time. The report and
// AI patterns begin with kMeeting + reference + kKeyEnd, the reference being capture 1.
struct MeetingActivity::Recogniser {
    LineKind kind;
    // When true, onLogLine passes capture 1 to followReport before apply; chunk kinds deal with
    // capture 1 themselves, inside apply.
    bool report;
    QRegularExpression pattern;
};

// In the order they are tried: the first line kind that takes a line decides.
const QList<MeetingActivity::Recogniser>& MeetingActivity::recognisers()
{
    using namespace ActivityLine;
    // Anchors the start only: a pattern without its own end mark also accepts a line with more
    // text after it.
    const auto chunk = [](LineKind kind, const QString& pattern) {
        return Recogniser{kind, false, QRegularExpression(QStringLiteral("^") + pattern)};
    };
    // The key takes capture 1, so the first group of body is capture 2 in apply.
    const auto report = [](LineKind kind, const QString& body) {
        return Recogniser{kind, true,
                          QRegularExpression(QStringLiteral("^") + lit(kMeeting) + "(\\S+)" + lit(kKeyEnd) + body)};
    };
    // Built once and shared by all instances. "$" also matches before a final line break while
    // "\\z" demands the very end, and "(?s:" lets a dot cross line breaks, so a mail failure
    // spread over several lines is captured whole.
    static const QList<Recogniser> table = {
        chunk(LineKind::ChunkStart, lit(kMeeting) + "(\\d+)" + lit(kChunkStart) + "$"),
        chunk(LineKind::ChunkReceived,
              lit(kMeeting) + "(\\d+)" + lit(kChunk) + "(\\d+)" + lit(kReceived) + "(" + lit(kLastChunk) + ")?$"),
        chunk(LineKind::ChunkTranscribed, lit(kMeeting) + "(\\d+)" + lit(kChunk) + "\\d+" + lit(kTranscribed)),
        chunk(LineKind::MeetingFinished, lit(kMeeting) + "(\\S+)" + lit(kFinished) + "(\\d+)" + lit(kFinishedChunks)),

        report(LineKind::Separating, lit(kSeparating)),
        report(LineKind::Speakers, "(\\d+)" + lit(kSpeakers)),
        report(LineKind::NotSeparated, lit(kNotSeparated) + "(.*)\\)$"),
        report(LineKind::Masked, "(\\d+)" + lit(kMasked)),
        report(LineKind::RawText, lit(kRawText)),
        // The reader's refusal of a template also begins with kTemplate: it comes first.
        report(LineKind::TemplateUnreadable, lit(kTemplateUnreadable)),
        report(LineKind::Template, lit(kTemplate) + ".*\\.docx"),
        report(LineKind::ReportMailed, lit(kReport) + lit(kMailed)),
        report(LineKind::ReportNotMailed, lit(kReport) + lit(kNotMailed) + "(?s:(.*))"),
        report(LineKind::RawTextNotMailed, lit(kRawTextMail) + lit(kNotMailed) + "(?s:(.*))"),

        report(LineKind::CorrectionBy, lit(kCorrectionBy) + "(.+?)" + lit(kEllipsis) + "$"),
        report(LineKind::CorrectionCount, "(\\d+)" + lit(kCorrections) + "\\d+" + lit(kRefused)),
        report(LineKind::CorrectionImpossible, lit(kCorrectionImpossible)),
        report(LineKind::SynthesisByAi, lit(kSynthesisByAi) + "\\z"),
        report(LineKind::SynthesisFallback, "(?s:.*)" + lit(kSynthesisFallback) + "\\z"),
        report(LineKind::SynthesisDone, lit(kSynthesisDone) + "(\\d+)" + lit(kDecisions) + "(\\d+)" + lit(kActions)),
        report(LineKind::SynthesisImpossible, lit(kSynthesisImpossible)),
    };
    return table;
}

// Gives both lists one entry per step from the start, since setStep and the getters index them
// without a bounds check of their own.
MeetingActivity::MeetingActivity(QObject* parent)
    : QObject(parent)
{
    for (int i = 0; i < kReportStepCount; ++i) {
        stepStates.append(StepState::Waiting);
        stepDetails.append(QString());
    }
}

void MeetingActivity::onLogLine(const QString& line)
{
    const QString message = withoutTime(line);
    // A report or AI line moves the steps to its meeting; a line that none takes leaves them.
    bool followed = false;
    // followReport may clear the steps before apply has accepted the line, so what it can change
    // is copied first. Copying the lists costs little, as Qt shares their data until one side is
    // modified.
    const QList<StepState> states = stepStates;
    const QList<QString> details = stepDetails;
    const QString reportBefore = reportReference;
    const bool deferred = deliveryDeferred;
    for (const Recogniser& recogniser : recognisers()) {
        const QRegularExpressionMatch match = recogniser.pattern.match(message);
        if (!match.hasMatch())
            continue;
        // Done before apply, so that the new line's step is written after the old meeting's steps
        // are cleared and not wiped with them.
        if (recogniser.report && !followed) {
            followReport(match.captured(1));
            followed = true;
        }
        // A refusal lets the remaining patterns try the same line. The signal comes after the
        // whole update, so its receivers read a consistent state.
        if (apply(recogniser.kind, match)) {
            Q_EMIT changed();
            return;
        }
    }
    // Reached only when no kind accepted the line; the steps return to what they were and changed
    // is not emitted.
    if (followed) {
        stepStates = states;
        stepDetails = details;
        reportReference = reportBefore;
        deliveryDeferred = deferred;
    }
}

StepState MeetingActivity::stepState(ReportStep step) const
{
    return stepStates.at(int(step));
}

QString MeetingActivity::stepDetail(ReportStep step) const
{
    return stepDetails.at(int(step));
}

// The names are picked by position, so their order must follow ReportStep.
QString MeetingActivity::stepName(ReportStep step)
{
    static const QStringList names = {
        QStringLiteral("Transcription"),
        QStringLiteral("Voix séparées"),
        QStringLiteral("Données masquées"),
        QStringLiteral("Relecture par l'IA"),
        QStringLiteral("Synthèse par l'IA"),
        QStringLiteral("Envoi du compte rendu"),
    };
    return names.at(int(step));
}

// Called by apply at the first chunk line whose number differs from reference. It clears the
// previous meeting's counters, dates and steps; lastChunkAt is left to the caller, which sets it
// right after.
void MeetingActivity::startMeeting(const QString& key)
{
    reference = key;
    if (!finishedReference.isNull())
        finishedReference = QString();
    live = true;
    startedAt = QDateTime::currentDateTime();
    finishedAt = QDateTime();
    lastChunkIndex = 0;
    transcribedCount = 0;
    speakerCount = 0;
    maskedCount = 0;
    correctionCount = 0;
    rawText = false;
    mailedAt = QDateTime();
    // Left empty so that followReport adopts the next key without clearing any step.
    reportReference = QString();
    deliveryDeferred = false;
    for (ReportStep step : kReportSteps)
        setStep(step, StepState::Waiting, QString());
    // Has to follow the loop, which puts this step back to Waiting with the others.
    setStep(ReportStep::Transcription, StepState::Running, QString());
}

void MeetingActivity::setStep(ReportStep step, StepState state, const QString& detail)
{
    stepStates[int(step)] = state;
    stepDetails[int(step)] = detail;
}

// With "A" followed, another "A" line changes nothing, while a "B" line clears five steps and then
// follows "B". From an empty reference the key is simply adopted.
void MeetingActivity::followReport(const QString& key)
{
    if (key == reportReference)
        return;
    if (!reportReference.isEmpty()) {
        for (ReportStep step : kReportSteps) {
            // Transcription is driven by the chunk and meeting-finished lines, not by report
            // lines, so it keeps its state.
            if (step != ReportStep::Transcription)
                setStep(step, StepState::Waiting, QString());
        }
        deliveryDeferred = false;
    }
    reportReference = key;
}

// Shared by success and failure, since a deferred delivery starts in both cases. Example: a
// template line during a running synthesis sets the flag, then the synthesis ends and Delivery
// goes from Waiting to Running. A delivery already Done or Failed is left alone.
void MeetingActivity::endSynthesis(StepState state, const QString& detail)
{
    setStep(ReportStep::Synthesis, state, detail);
    if (deliveryDeferred && stepState(ReportStep::Delivery) == StepState::Waiting)
        setStep(ReportStep::Delivery, StepState::Running, QStringLiteral("document Word"));
    deliveryDeferred = false;
}

bool MeetingActivity::apply(LineKind kind, const QRegularExpressionMatch& match)
{
    using namespace ActivityLine;
    switch (kind) {
    case LineKind::ChunkStart:
    case LineKind::ChunkReceived:
        // The numbers are compared as text, so "7" and "07" would count as two meetings.
        if (match.captured(1) != reference)
            startMeeting(match.captured(1));
        lastChunkAt = QDateTime::currentDateTime();
        if (kind == LineKind::ChunkReceived) {
            // Keeps the highest index: chunk 3 arriving after chunk 5 leaves 5.
            lastChunkIndex = qMax(lastChunkIndex, number(match, 2));
            // Group 3 is optional and captured only when the line carries the last-chunk mark.
            if (live && match.hasCaptured(3))
                live = false;
        }
        return true;
    case LineKind::ChunkTranscribed:
        // A line about another meeting is not counted, yet it is still taken and changed is
        // emitted.
        if (match.captured(1) == reference)
            ++transcribedCount;
        return true;
    case LineKind::MeetingFinished:
        finishedReference = match.captured(1);
        // Set directly rather than through followReport, so the steps stay as they are and later
        // report lines with this key do not clear them.
        reportReference = finishedReference;
        live = false;
        finishedAt = QDateTime::currentDateTime();
        setStep(ReportStep::Transcription, StepState::Done, match.captured(2) + QStringLiteral(" blocs"));
        return true;
    case LineKind::Separating:
        setStep(ReportStep::Speakers, StepState::Running, QString());
        return true;
    case LineKind::Speakers:
        speakerCount = number(match, 2);
        setStep(ReportStep::Speakers, StepState::Done, match.captured(2) + QStringLiteral(" voix"));
        return true;
    case LineKind::NotSeparated:
        speakerCount = 1;
        setStep(ReportStep::Speakers, StepState::Done, match.captured(2));
        return true;
    case LineKind::Masked:
        maskedCount = number(match, 2);
        setStep(ReportStep::Masking, StepState::Done, match.captured(2) + QStringLiteral(" masquée(s)"));
        return true;
    case LineKind::RawText:
        // Ends the three AI-related steps at once. With Synthesis no longer Waiting or Running, a
        // later template line starts the delivery immediately.
        rawText = true;
        setStep(ReportStep::Masking, StepState::WithoutAi, QStringLiteral("rien n'est envoyé"));
        setStep(ReportStep::Correction, StepState::WithoutAi, QStringLiteral("texte brut"));
        setStep(ReportStep::Synthesis, StepState::WithoutAi, QStringLiteral("texte brut"));
        return true;
    case LineKind::TemplateUnreadable:
        setStep(ReportStep::Delivery, StepState::Failed, QStringLiteral("modèle Word illisible"));
        return true;
    case LineKind::Template: {
        // The template is chosen before the synthesis runs: the delivery starts once it ended.
        const StepState synthesis = stepState(ReportStep::Synthesis);
        // Once the synthesis is Done, Failed or WithoutAi there is nothing to wait for, and the
        // else branch starts the delivery.
        if (synthesis == StepState::Waiting || synthesis == StepState::Running) {
            deliveryDeferred = true;
            // A template refused before this one is replaced: the delivery goes on.
            if (stepState(ReportStep::Delivery) == StepState::Failed)
                setStep(ReportStep::Delivery, StepState::Waiting, QString());
        } else
            setStep(ReportStep::Delivery, StepState::Running, QStringLiteral("document Word"));
        return true;
    }
    case LineKind::ReportMailed:
        mailedAt = QDateTime::currentDateTime();
        setStep(ReportStep::Delivery, StepState::Done, QStringLiteral("PDF et Word envoyés"));
        return true;
    case LineKind::ReportNotMailed:
        // The delivery has its outcome, so no start stays pending.
        deliveryDeferred = false;
        setStep(ReportStep::Delivery, StepState::Failed, mailFailureText(match.captured(2)) + text(kRetryAtStart));
        return true;
    // The step stays Waiting so that endSynthesis can still start it, replacing the note. In any
    // other state the line is taken without effect.
    case LineKind::RawTextNotMailed:
        // The raw-text PDF goes out before the AI's work: its failure is noted on the waiting step.
        if (stepState(ReportStep::Delivery) == StepState::Waiting)
            setStep(ReportStep::Delivery, StepState::Waiting,
                    QStringLiteral("texte brut non envoyé : ") + mailFailureText(match.captured(2)));
        return true;
    case LineKind::CorrectionBy:
        setStep(ReportStep::Correction, StepState::Running, match.captured(2));
        return true;
    case LineKind::CorrectionCount:
        // Keeps the "texte brut" shown for a raw-text report from being overwritten by a
        // correction count.
        if (stepState(ReportStep::Correction) == StepState::WithoutAi)
            return false;
        correctionCount = number(match, 2);
        setStep(ReportStep::Correction, StepState::Done, match.captured(2) + QStringLiteral(" correction(s)"));
        return true;
    case LineKind::CorrectionImpossible:
        setStep(ReportStep::Correction, StepState::Failed, QStringLiteral("nouvel essai plus tard"));
        return true;
    case LineKind::SynthesisByAi:
        setStep(ReportStep::Synthesis, StepState::Running, QString());
        return true;
    case LineKind::SynthesisFallback:
        // The step is still Running, so a deferred delivery goes on waiting for the end of the
        // synthesis.
        setStep(ReportStep::Synthesis, StepState::Running, QStringLiteral("Claude (secours)"));
        return true;
    case LineKind::SynthesisDone:
        // Captures 2 and 3 are the two totals: 4 and 7 give "4 décision(s), 7 action(s)".
        endSynthesis(StepState::Done,
                     match.captured(2) + QStringLiteral(" décision(s), ") + match.captured(3) + QStringLiteral(" action(s)"));
        return true;
    case LineKind::SynthesisImpossible:
        endSynthesis(StepState::Failed, QStringLiteral("service muet"));
        return true;
    }
    return false;
}
