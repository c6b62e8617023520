// The log-line patterns of the meeting in progress and what each one changes.
#include "desktop/meeting_activity.h"

#include <QRegularExpression>
#include <QStringList>

QRegularExpressionMatch matchPattern(const QString& text, const char* utf8Pattern)
{
    return QRegularExpression(QString::fromUtf8(utf8Pattern)).match(text);
}

namespace {

bool contains(const QString& line, const char* utf8Text)
{
    return line.indexOf(QString::fromUtf8(utf8Text)) >= 0;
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
    if (parseChunkLine(line) || parseReportLine(line) || parseAiLine(line))
        Q_EMIT changed();
}

int MeetingActivity::stepState(int step) const
{
    return stepStates.at(step);
}

QString MeetingActivity::stepDetail(int step) const
{
    return stepDetails.at(step);
}

QString MeetingActivity::stepName(int step)
{
    static const QStringList names = {
        QStringLiteral("Transcription"),
        QStringLiteral("Voix séparées"),
        QStringLiteral("Données masquées"),
        QStringLiteral("Relecture par l'IA"),
        QStringLiteral("Synthèse par l'IA"),
        QStringLiteral("Envoi du compte rendu"),
    };
    return names.at(step);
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
    for (int i = 0; i < kReportStepCount; ++i)
        setStep(i, StepState::Waiting, QString());
    setStep(ReportStep::Transcription, StepState::Running, QString());
}

void MeetingActivity::setStep(int step, int state, const QString& detail)
{
    stepStates[step] = state;
    stepDetails[step] = detail;
}

bool MeetingActivity::parseChunkLine(const QString& line)
{
    const QRegularExpressionMatch start = matchPattern(line, "réunion (\\d+) : début \\(bloc 0\\)");
    const QRegularExpressionMatch received = matchPattern(line, "réunion (\\d+) : bloc (\\d+) reçu");
    const QRegularExpressionMatch transcribed = matchPattern(line, "réunion (\\d+) : bloc \\d+ transcrit");
    const QRegularExpressionMatch finished = matchPattern(line, "réunion (\\S+) terminée \\((\\d+) blocs");

    if (start.hasMatch() && start.captured(1) != reference)
        startMeeting(start.captured(1));
    if (received.hasMatch() && received.captured(1) != reference)
        startMeeting(received.captured(1));
    if (start.hasMatch() || received.hasMatch()) {
        lastChunkAt = QDateTime::currentDateTime();
        lastChunkIndex = qMax(lastChunkIndex, received.hasMatch() ? number(received, 2) : 0);
        if (live && contains(line, "dernier bloc"))
            live = false;
    }
    if (transcribed.hasMatch() && transcribed.captured(1) == reference)
        ++transcribedCount;
    if (finished.hasMatch()) {
        finishedReference = finished.captured(1);
        live = false;
        finishedAt = QDateTime::currentDateTime();
        setStep(ReportStep::Transcription, StepState::Done, finished.captured(2) + QStringLiteral(" blocs"));
    }
    return start.hasMatch() || received.hasMatch() || transcribed.hasMatch() || finished.hasMatch();
}

bool MeetingActivity::parseReportLine(const QString& line)
{
    if (contains(line, "séparation des intervenants")) {
        setStep(ReportStep::Speakers, StepState::Running, QString());
        return true;
    }
    QRegularExpressionMatch match = matchPattern(line, ": (\\d+) intervenants,");
    if (match.hasMatch()) {
        speakerCount = number(match, 1);
        setStep(ReportStep::Speakers, StepState::Done, match.captured(1) + QStringLiteral(" voix"));
        return true;
    }
    match = matchPattern(line, "intervenants non séparés \\(([^)]*)\\)");
    if (match.hasMatch()) {
        speakerCount = 1;
        setStep(ReportStep::Speakers, StepState::Done, match.captured(1));
        return true;
    }
    match = matchPattern(line, ": (\\d+) donnée\\(s\\) personnelle\\(s\\) masquée");
    if (match.hasMatch()) {
        maskedCount = number(match, 1);
        setStep(ReportStep::Masking, StepState::Done, match.captured(1) + QStringLiteral(" masquée(s)"));
        return true;
    }
    if (contains(line, "texte brut demandé")) {
        rawText = true;
        setStep(ReportStep::Masking, StepState::WithoutAi, QStringLiteral("rien n'est envoyé"));
        setStep(ReportStep::Correction, StepState::WithoutAi, QStringLiteral("texte brut"));
        setStep(ReportStep::Synthesis, StepState::WithoutAi, QStringLiteral("texte brut"));
        return true;
    }
    if (matchPattern(line, " : modèle .*\\.docx").hasMatch()) {
        setStep(ReportStep::Delivery, StepState::Running, QStringLiteral("document Word"));
        return true;
    }
    if (contains(line, "compte rendu envoyé par mail")) {
        mailedAt = QDateTime::currentDateTime();
        setStep(ReportStep::Delivery, StepState::Done, QStringLiteral("PDF et Word envoyés"));
        return true;
    }
    if (contains(line, "compte rendu non envoyé")) {
        setStep(ReportStep::Delivery, StepState::Failed, QStringLiteral("mail refusé"));
        return true;
    }
    return false;
}

bool MeetingActivity::parseAiLine(const QString& line)
{
    QRegularExpressionMatch match = matchPattern(line, "correction du texte par (.+?)\\.\\.\\.$");
    if (match.hasMatch()) {
        setStep(ReportStep::Correction, StepState::Running, match.captured(1));
        return true;
    }
    match = matchPattern(line, ": (\\d+) correction\\(s\\), \\d+ refusée");
    if (match.hasMatch() && stepStates.at(ReportStep::Correction) != StepState::WithoutAi) {
        correctionCount = number(match, 1);
        setStep(ReportStep::Correction, StepState::Done, match.captured(1) + QStringLiteral(" correction(s)"));
        return true;
    }
    if (contains(line, "correction impossible")) {
        setStep(ReportStep::Correction, StepState::Failed, QStringLiteral("nouvel essai plus tard"));
        return true;
    }
    if (contains(line, "synthèse par l'IA")) {
        setStep(ReportStep::Synthesis, StepState::Running, QString());
        return true;
    }
    if (contains(line, "synthèse par Claude (secours)")) {
        setStep(ReportStep::Synthesis, StepState::Running, QStringLiteral("Claude (secours)"));
        return true;
    }
    match = matchPattern(line, "synthèse faite \\((\\d+) décision\\(s\\), (\\d+) action");
    if (match.hasMatch()) {
        setStep(ReportStep::Synthesis, StepState::Done,
                match.captured(1) + QStringLiteral(" décision(s), ") + match.captured(2) + QStringLiteral(" action(s)"));
        return true;
    }
    if (contains(line, "synthèse impossible")) {
        setStep(ReportStep::Synthesis, StepState::Failed, QStringLiteral("service muet"));
        return true;
    }
    return false;
}
