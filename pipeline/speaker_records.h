// The records of speaker separation: engine turns, timed transcript texts, speaker paragraphs.
#pragma once

#include <cstdint>
#include <string>

// One turn of one voice; times in ms of meeting time.
struct SpeakerTurn {
    int32_t startMs = 0;
    int32_t endMs = 0;
    int32_t speaker = 0;                // the engine's index, as reported
};

// One transcript segment as the assignment sees it.
struct TimedText {
    int32_t startMs = 0;
    int32_t endMs = 0;
    std::string text;                   // cleaned, UTF-8
};

// One run of one speaker in the speaker text.
struct SpeakerParagraph {
    int32_t speaker = 0;                // from 1, in order of first appearance
    std::string text;
};
