// The report thread: a finished meeting's raw-text mail, report attempts (speakers, lexicon,
// masking, correction, synthesis, PDF and Word documents) and final mail, recorded in meetings.db.
//
// loadModels() and start() on the starting thread; requestStop() from any thread; join() on the
// owner's thread after the queue was closed. Everything else runs on the report thread.
#pragma once

#include "common/app_settings.h"
#include "common/store_records.h"
#include "documents/meeting_header.h"
#include "language/local_llm.h"
#include "language/ner_model.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class BlockingQueue;
class StoreConnection;
struct MailMessage;

// The waits of the report road: after a failed report attempt, and between two mail tries.
// Both are cut into one-second steps that end on a stop request.
struct ReportPauses {
    std::chrono::milliseconds retry{std::chrono::minutes(5)};
    std::chrono::milliseconds mail{std::chrono::seconds(20)};
};

class ReportWorker final {
public:
    ReportWorker(const AppSettings& settings, BlockingQueue* queue, const ReportPauses& pauses = ReportPauses());
    ~ReportWorker();
    ReportWorker(const ReportWorker&) = delete;
    ReportWorker& operator=(const ReportWorker&) = delete;

    bool loadModels(QString& error);
    void start();
    void requestStop();
    void join();

    static constexpr int kReportAttempts = 4;
    static constexpr int kMailTries = 3;

private:
    void run();
    void processMeeting(StoreConnection& connection, int64_t meetingId);
    bool loadMeeting(StoreConnection& connection, int64_t meetingId, MeetingRow& row, MeetingHeader& header,
                     QStringList& paragraphs);
    void sendRawText(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header,
                     const QStringList& paragraphs);
    bool produceReport(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header,
                       const QStringList& paragraphs);
    void waitBeforeRetry();
    void pause(std::chrono::milliseconds length);
    void sendReport(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header);
    bool loadNerModel(QString& error);

    // Mail (report_mail.cpp): onAccepted runs when the server has accepted the mail; stopped
    // tells that the stop left no try to run to its end, which counts as no attempt.
    bool sendMail(const MailMessage& mail, QString& error, const std::function<void()>& onAccepted, bool& stopped);

    AppSettings settings;
    BlockingQueue* queue;
    ReportPauses pauses;
    LocalLlm localModel;
    bool hasLocalModel;
    std::string localPrompt;
    std::string correctionPromptText;
    std::string synthesisPromptText;
    NerModel nerModel;
    std::atomic<bool> stopRequested{false};
    std::thread thread;
};

// dataDir/reference/reference + suffix; nothing is created or looked at.
QString meetingFilePath(const QString& dataDir, const QString& reference, const QString& suffix);

// The observer of every text sent to a cloud AI: its size in the log, the text in the file only.
void logTextSentToAi(const QString& label, const QString& userText);
