// One upload as the receiver takes it, and the receiver's answer.
#pragma once

#include <cstdint>
#include <string>

struct ChunkUpload {
    std::string reference;      // yyyyMMdd_HHmmss: meeting row key and folder name
    int index = 0;              // 0 = meeting data record, 1 and up = audio chunk
    bool last = false;
    std::string typeCode;
    std::string instruction;
    std::string participants;
    bool useAi = true;          // false: raw text without AI
    bool hasTemplate = false;
    std::string templateBytes;
    bool hasAudio = false;
    std::string audio;          // Ogg Opus bytes
};

// Whether an upload was kept: its files written and its rows committed. A meeting past
// receiving takes nothing new: only a repeat of what it already holds is answered as stored.
enum class ReceiveOutcome { Stored, NotStored, MeetingClosed };

struct ReceiveResult {
    ReceiveOutcome outcome = ReceiveOutcome::NotStored;
    std::string message;        // why it was not stored, for the sender; empty when stored
    std::string detail;         // the same for the server's log, with the paths; empty: message
    int64_t meetingId = 0;
    int64_t chunkId = 0;
    int index = 0;
    bool last = false;
    bool isNew = false;         // this call inserted the chunk row
};
