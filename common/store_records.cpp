// The state words of meetings.db and their conversions.
#include "common/store_records.h"

#include <iterator>

namespace {

// Each table lists its enum's words in declaration order, so an enumerator's number is its index
// in both directions: wordOf reads the word at that index, and parseWord searches for the word and
// casts its position back. The exported functions only pair an enum with its table. Reordering an
// enum or a table alone would change the meaning of rows already stored.
const char* const kMeetingWords[] = {"RECEIVING", "FINALIZING", "REPORT_READY", "MAILED", "INTERRUPTED", "ERROR"};
const char* const kChunkWords[] = {"RECEIVED", "TRANSCRIBING", "TRANSCRIBED", "FAILED"};
const char* const kJobWords[] = {"PENDING", "RUNNING", "DONE", "FAILED"};
const char* const kDeliveryKindWords[] = {"FINAL", "RAW"};
const char* const kDeliveryWords[] = {"PENDING", "SENT", "FAILED"};

template <typename Enum, size_t N>
const char* wordOf(const char* const (&words)[N], Enum value)
{
    const auto index = static_cast<size_t>(value);
    // MeetingStatus::Mailed is 3 and gives "MAILED"; a value past the table gives an empty word
    // instead of an out-of-bounds read.
    return index < N ? words[index] : "";
}

template <typename Enum, size_t N>
bool parseWord(const char* const (&words)[N], const std::string& word, Enum& out)
{
    for (size_t i = 0; i < N; ++i) {
        if (word == words[i]) {
            out = static_cast<Enum>(i);
            return true;
        }
    }
    // The match is exact and case-sensitive, and an unknown word leaves out as the caller set it.
    return false;
}

} // namespace

const char* meetingStatusText(MeetingStatus status)
{
    return wordOf(kMeetingWords, status);
}

const char* chunkStatusText(ChunkStatus status)
{
    return wordOf(kChunkWords, status);
}

const char* jobStatusText(JobStatus status)
{
    return wordOf(kJobWords, status);
}

const char* deliveryKindText(DeliveryKind kind)
{
    return wordOf(kDeliveryKindWords, kind);
}

const char* deliveryStatusText(DeliveryStatus status)
{
    return wordOf(kDeliveryWords, status);
}

bool parseMeetingStatus(const std::string& word, MeetingStatus& out)
{
    return parseWord(kMeetingWords, word, out);
}

bool parseChunkStatus(const std::string& word, ChunkStatus& out)
{
    return parseWord(kChunkWords, word, out);
}
