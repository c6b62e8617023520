// Speaker separation of a finished meeting: the turns of its voices, cached in the meeting
// folder as "intervenants.txt", and the meeting text rewritten as one paragraph per speaker.
//
// Runs on the report thread with that thread's store connection.
#pragma once

#include "common/app_settings.h"
#include "common/store_records.h"
#include "pipeline/speaker_records.h"

#include <QString>

#include <string>
#include <vector>

class StoreConnection;

// Replaces text by the speaker text and returns true; on failure leaves text as it was and
// logs why.
bool separateSpeakers(const AppSettings& settings, StoreConnection& connection, const MeetingRow& meeting,
                      std::string& text);

// Runs the engine on the meeting's audio and writes the turns to the cache file.
bool diarizeMeeting(const AppSettings& settings, const QString& folder, const MeetingRow& meeting,
                    std::vector<SpeakerTurn>& turns, std::string& error);

// Whether separation can run; reason is empty when it can.
bool checkDiarization(const DiarizationSettings& settings, std::string& reason);

// Reads the cached turns; false when the file is missing, damaged or empty.
bool readSpeakerTurns(const QString& folder, std::vector<SpeakerTurn>& turns);

inline constexpr const char kSpeakerTurnsFile[] = "intervenants.txt";
// Head of the reason given for a meeting longer than DiarizationSettings::maxMinutes.
inline constexpr const char kTooLongHead[] = "réunion trop longue : ";
