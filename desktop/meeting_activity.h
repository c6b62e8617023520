// The live progress of the meeting in progress, learnt from the server's log lines.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRegularExpressionMatch>
#include <QString>

// The six report steps in their order on the dashboard; int(step) indexes stepStates and stepDetails.
enum class ReportStep { Transcription, Speakers, Masking, Correction, Synthesis, Delivery };
enum class StepState { Waiting, Running, Done, WithoutAi, Failed };

inline constexpr int kReportStepCount = 6;
inline constexpr ReportStep kReportSteps[kReportStepCount] = {ReportStep::Transcription, ReportStep::Speakers,
                                                              ReportStep::Masking,       ReportStep::Correction,
                                                              ReportStep::Synthesis,     ReportStep::Delivery};

// GUI thread only: fed with every line the main window shows, emits changed for each line it
// recognises.
class MeetingActivity final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MeetingActivity)
public:
    explicit MeetingActivity(QObject* parent = nullptr);

    void onLogLine(const QString& line);

    StepState stepState(ReportStep step) const;
    QString stepDetail(ReportStep step) const;
    static QString stepName(ReportStep step);

    QString reference;          // meeting number carried by the chunk lines
    QString finishedReference;  // meeting reference of the last meeting-finished line
    bool live = false;          // chunks still arriving
    QDateTime startedAt;
    QDateTime finishedAt;
    QDateTime lastChunkAt;      // last chunk-start or chunk-received line
    int lastChunkIndex = 0;
    int transcribedCount = 0;
    int speakerCount = 0;       // 1 when the voices were not separated
    int maskedCount = 0;
    int correctionCount = 0;
    bool rawText = false;
    QDateTime mailedAt;
    QList<StepState> stepStates;
    QList<QString> stepDetails;
    // The meeting the report steps are about: the reference of the last report or AI line, or
    // of the meeting-finished line; empty until one arrives after the meeting's start.
    QString reportReference;

Q_SIGNALS:
    void changed();

private:
    enum class LineKind : int;
    struct Recogniser;
    static const QList<Recogniser>& recognisers();

    void startMeeting(const QString& key);
    void setStep(ReportStep step, StepState state, const QString& detail);
    // What a recognised line changes; false when the line is not taken in the current state.
    bool apply(LineKind kind, const QRegularExpressionMatch& match);
    // A report or AI line of another meeting than the steps show: its steps start afresh.
    void followReport(const QString& key);
    void endSynthesis(StepState state, const QString& detail);

    bool deliveryDeferred = false;   // the template came while the synthesis had not ended
};
