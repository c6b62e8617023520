// One run of the offline speaker-diarization engine (sherpa-onnx) on meeting audio.
#pragma once

#include "common/app_settings.h"
#include "pipeline/speaker_records.h"

#include <string>
#include <vector>

struct SherpaOnnxOfflineSpeakerDiarizationConfig;

// Runs the engine on 16 kHz mono audio; speakerCount 0 leaves the number of voices to the
// threshold. Turns come sorted by start time. False with a French error.
bool diarizeSpeakers(const DiarizationSettings& settings, const std::vector<float>& audio, int speakerCount,
                     std::vector<SpeakerTurn>& turns, std::string& error);

// The engine configuration: zero everywhere but the fields the separation sets. The two paths
// must outlive the record.
SherpaOnnxOfflineSpeakerDiarizationConfig makeDiarizationConfig(const DiarizationSettings& settings,
                                                                const std::string& segmentationPath,
                                                                const std::string& embeddingPath,
                                                                int speakerCount);
