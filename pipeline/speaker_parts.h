// Speaker separation of a long meeting in bounded parts: each part through the engine on its
// own, then the voices of all parts joined by one more engine run on a sample of each voice.
#pragma once

#include "common/app_settings.h"
#include "pipeline/speaker_records.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A piece of one part's voice placed in the sample audio of the joining run.
struct VoiceSample {
    int32_t startMs = 0;                // where it lies in the sample audio
    int32_t endMs = 0;
    int part = 0;
    int32_t speaker = 0;                // the engine's index within its part
};

// The turns of chunks 1 to lastIndex, separated in parts of settings.partMinutes and joined;
// samples is the length of the meeting audio. False with a French error.
bool diarizeInParts(const DiarizationSettings& settings, const QString& folder, int lastIndex, int speakerCount,
                    std::vector<SpeakerTurn>& turns, int64_t& samples, std::string& error);

// The joined speaker of each (part, speaker) that has samples: the speaker of the joining run
// whose turns cover most of its samples; a voice that no turn covers gets a number of its own.
std::map<std::pair<int, int32_t>, int32_t> joinSpeakers(const std::vector<VoiceSample>& samples,
                                                        const std::vector<SpeakerTurn>& sampleTurns);
