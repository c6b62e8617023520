// The live progress of the meeting in progress, learnt from the server's log lines.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRegularExpressionMatch>
#include <QString>

// The six report steps, indexes into MeetingActivity::stepStates and stepDetails.
// Both are plain ints where they are stored.
namespace ReportStep {
enum Value : int { Transcription = 0, Speakers = 1, Masking = 2, Correction = 3, Synthesis = 4, Delivery = 5 };
}
namespace StepState {
enum Value : int { Waiting = 0, Running = 1, Done = 2, WithoutAi = 3, Failed = 4 };
}

inline constexpr int kReportStepCount = 6;

// Matches an unanchored, case-sensitive pattern against the whole text; compiled at each call.
QRegularExpressionMatch matchPattern(const QString& text, const char* utf8Pattern);

// GUI thread only: fed with every line the main window shows, emits changed for each line it
// recognises.
class MeetingActivity final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MeetingActivity)
public:
    explicit MeetingActivity(QObject* parent = nullptr);

    void onLogLine(const QString& line);

    // Indexes 0 to 5, not checked.
    int stepState(int step) const;
    QString stepDetail(int step) const;
    static QString stepName(int step);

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
    QList<int> stepStates;
    QList<QString> stepDetails;

Q_SIGNALS:
    void changed();

private:
    void startMeeting(const QString& key);
    void setStep(int step, int state, const QString& detail);
    bool parseChunkLine(const QString& line);
    bool parseReportLine(const QString& line);
    bool parseAiLine(const QString& line);
};
