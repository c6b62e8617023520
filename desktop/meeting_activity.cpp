// The log-line patterns of the meeting in progress and what each one changes.
#include "desktop/meeting_activity.h"

#include "common/activity_lines.h"
#include "desktop/delivery_failures.h"

#include <QRegularExpression>
#include <QStringList>

QRegularExpressionMatch matchPattern(const QString& text, const char* utf8Pattern)
{
    return QRegularExpression(QString::fromUtf8(utf8Pattern)).match(text);
}

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The line without the "HH:mm:ss  " that the window's sink puts before every logged message.
QString withoutTime(const QString& line)
{
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
    const QRegularExpressionMatch match = time.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength()) : line;
}

// What follows "réunion <reference> : " at the start of the line, the reference in key; null
// for any other line.
QString reportBody(const QString& line, QString* key = nullptr)
{
    static const QRegularExpression head(QStringLiteral("^") + QRegularExpression::escape(text(ActivityLine::kMeeting))
                                         + QStringLiteral("(\\S+)") + QRegularExpression::escape(text(ActivityLine::kKeyEnd)));
    const QString rest = withoutTime(line);
    const QRegularExpressionMatch match = head.match(rest);
    if (key)
        *key = match.captured(1);
    return match.hasMatch() ? rest.mid(match.capturedLength()) : QString();
}

// What a "non envoyé (<error>)…" tail says happened, from the error between the parentheses.
QString mailFailureDetail(const QString& tail)
{
    return mailFailureText(tail.mid(text(ActivityLine::kNotMailed).size()));
}

// A shared line text as a literal piece of a pattern.
QString lit(const char* utf8)
{
    return QRegularExpression::escape(QString::fromUtf8(utf8));
}

// The pattern matched at the start of the text only.
QRegularExpressionMatch matchHead(const QString& text, const QString& pattern)
{
    return matchPattern(text, (QStringLiteral("^") + pattern).toUtf8().constData());
}

int number(const QRegularExpressionMatch& match, int group)
{
    return match.captured(group).toInt(nullptr, 10);
}

} // namespace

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
    if (parseChunkLine(line)) {
        Q_EMIT changed();
        return;
    }
    QString key;
    if (reportBody(line, &key).isNull())
        return;
    // A recognised report or AI line moves the steps to its meeting; any other line leaves them.
    const QList<StepState> states = stepStates;
    const QList<QString> details = stepDetails;
    const QString followed = reportReference;
    const bool deferred = deliveryDeferred;
    followReport(key);
    if (parseReportLine(line) || parseAiLine(line)) {
        Q_EMIT changed();
        return;
    }
    stepStates = states;
    stepDetails = details;
    reportReference = followed;
    deliveryDeferred = deferred;
}

StepState MeetingActivity::stepState(ReportStep step) const
{
    return stepStates.at(int(step));
}

QString MeetingActivity::stepDetail(ReportStep step) const
{
    return stepDetails.at(int(step));
}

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
    reportReference = QString();
    deliveryDeferred = false;
    for (ReportStep step : kReportSteps)
        setStep(step, StepState::Waiting, QString());
    setStep(ReportStep::Transcription, StepState::Running, QString());
}

void MeetingActivity::setStep(ReportStep step, StepState state, const QString& detail)
{
    stepStates[int(step)] = state;
    stepDetails[int(step)] = detail;
}

bool MeetingActivity::parseChunkLine(const QString& line)
{
    using namespace ActivityLine;
    const QString message = withoutTime(line);
    const QRegularExpressionMatch start = matchHead(message, lit(kMeeting) + "(\\d+)" + lit(kChunkStart) + "$");
    const QRegularExpressionMatch received =
        matchHead(message, lit(kMeeting) + "(\\d+)" + lit(kChunk) + "(\\d+)" + lit(kReceived) + "(" + lit(kLastChunk) + ")?$");
    const QRegularExpressionMatch transcribed = matchHead(message, lit(kMeeting) + "(\\d+)" + lit(kChunk) + "\\d+" + lit(kTranscribed));
    const QRegularExpressionMatch finished = matchHead(message, lit(kMeeting) + "(\\S+)" + lit(kFinished) + "(\\d+)" + lit(kFinishedChunks));

    if (start.hasMatch() && start.captured(1) != reference)
        startMeeting(start.captured(1));
    if (received.hasMatch() && received.captured(1) != reference)
        startMeeting(received.captured(1));
    if (start.hasMatch() || received.hasMatch()) {
        lastChunkAt = QDateTime::currentDateTime();
        lastChunkIndex = qMax(lastChunkIndex, received.hasMatch() ? number(received, 2) : 0);
        if (live && received.hasCaptured(3))
            live = false;
    }
    if (transcribed.hasMatch() && transcribed.captured(1) == reference)
        ++transcribedCount;
    if (finished.hasMatch()) {
        finishedReference = finished.captured(1);
        reportReference = finishedReference;
        live = false;
        finishedAt = QDateTime::currentDateTime();
        setStep(ReportStep::Transcription, StepState::Done, finished.captured(2) + QStringLiteral(" blocs"));
    }
    return start.hasMatch() || received.hasMatch() || transcribed.hasMatch() || finished.hasMatch();
}

void MeetingActivity::followReport(const QString& key)
{
    if (key == reportReference)
        return;
    if (!reportReference.isEmpty()) {
        for (ReportStep step : kReportSteps) {
            if (step != ReportStep::Transcription)
                setStep(step, StepState::Waiting, QString());
        }
        deliveryDeferred = false;
    }
    reportReference = key;
}

void MeetingActivity::endSynthesis(StepState state, const QString& detail)
{
    setStep(ReportStep::Synthesis, state, detail);
    if (deliveryDeferred && stepState(ReportStep::Delivery) == StepState::Waiting)
        setStep(ReportStep::Delivery, StepState::Running, QStringLiteral("document Word"));
    deliveryDeferred = false;
}

bool MeetingActivity::parseReportLine(const QString& line)
{
    using namespace ActivityLine;
    const QString body = reportBody(line);
    if (body.isNull())
        return false;
    if (body.startsWith(text(kSeparating))) {
        setStep(ReportStep::Speakers, StepState::Running, QString());
        return true;
    }
    QRegularExpressionMatch match = matchHead(body, QStringLiteral("(\\d+)") + lit(kSpeakers));
    if (match.hasMatch()) {
        speakerCount = number(match, 1);
        setStep(ReportStep::Speakers, StepState::Done, match.captured(1) + QStringLiteral(" voix"));
        return true;
    }
    match = matchHead(body, lit(kNotSeparated) + "(.*)\\)$");
    if (match.hasMatch()) {
        speakerCount = 1;
        setStep(ReportStep::Speakers, StepState::Done, match.captured(1));
        return true;
    }
    match = matchHead(body, QStringLiteral("(\\d+)") + lit(kMasked));
    if (match.hasMatch()) {
        maskedCount = number(match, 1);
        setStep(ReportStep::Masking, StepState::Done, match.captured(1) + QStringLiteral(" masquée(s)"));
        return true;
    }
    if (body.startsWith(text(kRawText))) {
        rawText = true;
        setStep(ReportStep::Masking, StepState::WithoutAi, QStringLiteral("rien n'est envoyé"));
        setStep(ReportStep::Correction, StepState::WithoutAi, QStringLiteral("texte brut"));
        setStep(ReportStep::Synthesis, StepState::WithoutAi, QStringLiteral("texte brut"));
        return true;
    }
    // The reader's refusal of a template also begins with kTemplate: it is a failure.
    if (body.startsWith(text(kTemplateUnreadable))) {
        setStep(ReportStep::Delivery, StepState::Failed, QStringLiteral("modèle Word illisible"));
        return true;
    }
    if (matchHead(body, lit(kTemplate) + ".*\\.docx").hasMatch()) {
        // The template is chosen before the synthesis runs: the delivery starts once it ended.
        const StepState synthesis = stepState(ReportStep::Synthesis);
        if (synthesis == StepState::Waiting || synthesis == StepState::Running) {
            deliveryDeferred = true;
            // A template refused before this one is replaced: the delivery goes on.
            if (stepState(ReportStep::Delivery) == StepState::Failed)
                setStep(ReportStep::Delivery, StepState::Waiting, QString());
        } else
            setStep(ReportStep::Delivery, StepState::Running, QStringLiteral("document Word"));
        return true;
    }
    if (body.startsWith(text(kReport) + text(kMailed))) {
        mailedAt = QDateTime::currentDateTime();
        setStep(ReportStep::Delivery, StepState::Done, QStringLiteral("PDF et Word envoyés"));
        return true;
    }
    if (body.startsWith(text(kReport) + text(kNotMailed))) {
        deliveryDeferred = false;
        setStep(ReportStep::Delivery, StepState::Failed,
                mailFailureDetail(body.mid(text(kReport).size())) + text(kRetryAtStart));
        return true;
    }
    // The raw-text PDF goes out before the AI's work: its failure is noted on the waiting step.
    if (body.startsWith(text(kRawTextMail) + text(kNotMailed))) {
        if (stepState(ReportStep::Delivery) == StepState::Waiting)
            setStep(ReportStep::Delivery, StepState::Waiting,
                    QStringLiteral("texte brut non envoyé : ") + mailFailureDetail(body.mid(text(kRawTextMail).size())));
        return true;
    }
    return false;
}

bool MeetingActivity::parseAiLine(const QString& line)
{
    using namespace ActivityLine;
    const QString body = reportBody(line);
    if (body.isNull())
        return false;
    QRegularExpressionMatch match = matchHead(body, lit(kCorrectionBy) + "(.+?)" + lit(kEllipsis) + "$");
    if (match.hasMatch()) {
        setStep(ReportStep::Correction, StepState::Running, match.captured(1));
        return true;
    }
    match = matchHead(body, QStringLiteral("(\\d+)") + lit(kCorrections) + "\\d+" + lit(kRefused));
    if (match.hasMatch() && stepState(ReportStep::Correction) != StepState::WithoutAi) {
        correctionCount = number(match, 1);
        setStep(ReportStep::Correction, StepState::Done, match.captured(1) + QStringLiteral(" correction(s)"));
        return true;
    }
    if (body.startsWith(text(kCorrectionImpossible))) {
        setStep(ReportStep::Correction, StepState::Failed, QStringLiteral("nouvel essai plus tard"));
        return true;
    }
    if (body == text(kSynthesisByAi)) {
        setStep(ReportStep::Synthesis, StepState::Running, QString());
        return true;
    }
    if (body.endsWith(text(kSynthesisFallback))) {
        setStep(ReportStep::Synthesis, StepState::Running, QStringLiteral("Claude (secours)"));
        return true;
    }
    match = matchHead(body, lit(kSynthesisDone) + "(\\d+)" + lit(kDecisions) + "(\\d+)" + lit(kActions));
    if (match.hasMatch()) {
        endSynthesis(StepState::Done,
                     match.captured(1) + QStringLiteral(" décision(s), ") + match.captured(2) + QStringLiteral(" action(s)"));
        return true;
    }
    if (body.startsWith(text(kSynthesisImpossible))) {
        endSynthesis(StepState::Failed, QStringLiteral("service muet"));
        return true;
    }
    return false;
}
