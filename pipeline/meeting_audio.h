// The whole audio of a meeting, assembled from its chunk files.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// 16 kHz mono from the chunks 1 to lastIndex (any other file of the folder is ignored);
// chunk n starts at (n - 1) x 30 s, uncovered time is silence, a chunk never spills out of
// its own 30 s. False with a French error when no chunk qualifies or one fails.
bool loadMeetingAudio(const QString& folder, int lastIndex, std::vector<float>& audio, std::string& error);
// The same for the chunks firstIndex to lastIndex only, chunk firstIndex at the audio's start.
bool loadMeetingAudio(const QString& folder, int firstIndex, int lastIndex, std::vector<float>& audio,
                      std::string& error);

inline constexpr int64_t kMaxMeetingSamples = 2147483647;   // the engine's limit
