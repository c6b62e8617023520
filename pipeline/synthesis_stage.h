// The synthesis of one report attempt: the template choice and the meeting's summary, cached in
// meetings.db, asked of the synthesis service (or its Claude fallback) with personal data masked.
//
// One stage per report attempt, on the report thread.
#pragma once

#include "common/app_settings.h"
#include "common/store_records.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <string>

class PersonalDataMasker;
class StoreConnection;
struct ReportContent;

class SynthesisStage final {
public:
    // systemPrompt empty: no synthesis is configured. A set stopRequested ends a pending
    // request and starts none.
    SynthesisStage(const AppSettings& settings, const std::string& systemPrompt,
                   const std::atomic<bool>* stopRequested = nullptr);

    bool chooseTemplate(const MeetingRow& meeting, QString& templatePath, QStringList& freeFields, QString& error);
    // False only on a database error; otherwise the content holds the summary or a note.
    bool run(StoreConnection& connection, const MeetingRow& meeting, const QStringList& freeFields,
             PersonalDataMasker& masker, ReportContent& content);
    bool requestSummary(const MeetingRow& meeting, const QStringList& freeFields, PersonalDataMasker& masker,
                        ReportContent& content, std::string& error);

private:
    AppSettings settings;
    std::string systemPrompt;
    const std::atomic<bool>* stopRequested;
};

// The instruction sent when the meeting gave none.
extern const QString kDefaultWritingInstruction;
// The template a meeting may bring with its data record, in its folder.
extern const QString kMeetingTemplateFileName;
