// The correction of one report attempt: the corrected text cached in meetings.db, or the meeting
// text with its speakers and the lexicon, masked, corrected by the correction service (its
// fallback, then the local model) and unmasked.
//
// One stage per report attempt, on the report thread.
#pragma once

#include "common/app_settings.h"
#include "common/store_records.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <string>

class LocalLlm;
class PersonalDataMasker;
class StoreConnection;
struct CorrectionOutcome;
struct MeetingHeader;

class CorrectionStage final {
public:
    // systemPrompt empty: no correction service is configured. localModel null: there is no
    // local model; otherwise it corrects under localPrompt. No step starts once stopRequested is set.
    CorrectionStage(const AppSettings& settings, const std::string& systemPrompt, LocalLlm* localModel,
                    const std::string& localPrompt, const std::atomic<bool>& stopRequested);

    // The stored corrected text when there is one. Otherwise false on a database error, when no
    // text came out, or when a stop kept it from being stored; corrected holds what came out.
    bool run(StoreConnection& connection, const MeetingRow& row, const MeetingHeader& header,
             const QStringList& paragraphs, PersonalDataMasker& masker, QStringList& corrected);

private:
    bool maskForAi(const MeetingRow& row, PersonalDataMasker& masker, const std::string& text, QString& masked);
    bool correctWithAi(const MeetingRow& row, const MeetingHeader& header, PersonalDataMasker& masker,
                       const std::string& masked, CorrectionOutcome& outcome);
    bool keepRawText(const MeetingRow& row, const std::string& text, CorrectionOutcome& outcome);
    std::string correctionContext(const MeetingRow& row, const MeetingHeader& header, PersonalDataMasker& masker);

    AppSettings settings;
    std::string correctionPromptText;
    LocalLlm* localModel;
    std::string localPrompt;
    const std::atomic<bool>& stopRequested;
};
