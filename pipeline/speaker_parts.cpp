// diarizeInParts and joinSpeakers: parts of bounded length, a sample of each voice, one joining run.
#include "pipeline/speaker_parts.h"

#include "common/meeting_format.h"
#include "pipeline/meeting_audio.h"
#include "pipeline/speaker_diarizer.h"

#include <algorithm>

namespace {

constexpr int32_t kPieceMs = 8000;      // the longest piece taken from one turn
constexpr int32_t kVoiceMs = 16000;     // a voice's sample, at most
constexpr int32_t kShortestMs = 1000;   // shorter turns serve only a voice that has no longer one
constexpr int32_t kGapMs = 2500;        // silence around every piece, longer than a model window
constexpr size_t kSamplesPerMs = size_t(MeetingFormat::kSampleRate / 1000);

void appendSilence(std::vector<float>& audio, int32_t ms)
{
    audio.resize(audio.size() + size_t(ms) * kSamplesPerMs, 0.0f);
}

// The longest turns of one voice of one part, cut to pieces of at most kPieceMs, kVoiceMs in all.
struct VoicePieces {
    int part = 0;
    int32_t speaker = 0;
    std::vector<std::vector<float>> pieces;
};

void collectVoices(const std::vector<float>& audio, const std::vector<SpeakerTurn>& partTurns, int part,
                   std::vector<VoicePieces>& voices)
{
    std::map<int32_t, std::vector<SpeakerTurn>> bySpeaker;
    for (const SpeakerTurn& turn : partTurns)
        bySpeaker[turn.speaker].push_back(turn);
    for (auto& [speaker, voiceTurns] : bySpeaker) {
        std::stable_sort(voiceTurns.begin(), voiceTurns.end(), [](const SpeakerTurn& a, const SpeakerTurn& b) {
            return a.endMs - a.startMs > b.endMs - b.startMs;
        });
        VoicePieces voice{part, speaker, {}};
        int32_t taken = 0;
        for (const SpeakerTurn& turn : voiceTurns) {
            const int32_t length = std::min({turn.endMs - turn.startMs, kPieceMs, kVoiceMs - taken});
            if (length <= 0 || (length < kShortestMs && taken > 0))
                break;
            const size_t from = std::min(audio.size(), size_t(std::max(turn.startMs, 0)) * kSamplesPerMs);
            const size_t to = std::min(audio.size(), from + size_t(length) * kSamplesPerMs);
            if (from == to)
                continue;
            voice.pieces.emplace_back(audio.begin() + std::ptrdiff_t(from), audio.begin() + std::ptrdiff_t(to));
            taken += length;
        }
        voices.push_back(std::move(voice));
    }
}

// The sample audio of the joining run, about one part long at most: each voice gets an equal
// share of it, its pieces apart by silence. Every voice has a sample, empty when it has no audio.
std::vector<float> composeSamples(const std::vector<VoicePieces>& voices, int32_t partMs,
                                  std::vector<VoiceSample>& samples)
{
    const int32_t share = voices.empty() ? 0 : std::min<int32_t>(kVoiceMs, partMs / int32_t(voices.size()));
    std::vector<float> audio;
    appendSilence(audio, kGapMs);
    for (const VoicePieces& voice : voices) {
        int32_t taken = 0;
        for (const std::vector<float>& piece : voice.pieces) {
            // Whole pieces only: a piece cut short is a poorer likeness of its voice. The first
            // one is cut to the share when it must.
            int32_t length = int32_t(piece.size() / kSamplesPerMs);
            if (taken + length + kGapMs > share) {
                if (taken > 0)
                    break;
                length = share - kGapMs;
            }
            if (length <= 0)
                break;
            const auto at = int32_t(audio.size() / kSamplesPerMs);
            audio.insert(audio.end(), piece.begin(), piece.begin() + std::ptrdiff_t(size_t(length) * kSamplesPerMs));
            samples.push_back({at, at + length, voice.part, voice.speaker});
            appendSilence(audio, kGapMs);
            taken += length + kGapMs;
        }
        if (taken == 0)
            samples.push_back({0, 0, voice.part, voice.speaker});
    }
    return audio;
}

} // namespace

std::map<std::pair<int, int32_t>, int32_t> joinSpeakers(const std::vector<VoiceSample>& samples,
                                                        const std::vector<SpeakerTurn>& sampleTurns)
{
    std::map<std::pair<int, int32_t>, std::map<int32_t, int64_t>> covered;
    for (const VoiceSample& sample : samples) {
        std::map<int32_t, int64_t>& bySpeaker = covered[{sample.part, sample.speaker}];
        for (const SpeakerTurn& turn : sampleTurns) {
            const int64_t overlap = int64_t(std::min(turn.endMs, sample.endMs)) - std::max(turn.startMs, sample.startMs);
            if (overlap > 0)
                bySpeaker[turn.speaker] += overlap;
        }
    }
    int32_t next = 0;
    for (const SpeakerTurn& turn : sampleTurns)
        next = std::max(next, turn.speaker + 1);
    std::map<std::pair<int, int32_t>, int32_t> joined;
    for (const auto& [voice, bySpeaker] : covered) {
        int32_t best = -1;
        int64_t most = 0;
        for (const auto& [speaker, overlap] : bySpeaker) {
            if (overlap > most) {
                best = speaker;
                most = overlap;
            }
        }
        joined[voice] = best >= 0 ? best : next++;
    }
    return joined;
}

bool diarizeInParts(const DiarizationSettings& settings, const QString& folder, int lastIndex, int speakerCount,
                    std::vector<SpeakerTurn>& turns, int64_t& samples, std::string& error)
{
    const int partChunks = std::max(1, settings.partMinutes * MeetingFormat::kChunksPerMinute);
    std::vector<std::vector<SpeakerTurn>> parts;
    std::vector<VoicePieces> voices;
    samples = 0;
    for (int first = 1; first <= lastIndex; first += partChunks) {
        const int last = std::min(lastIndex, first + partChunks - 1);
        std::vector<float> audio;
        std::vector<SpeakerTurn> partTurns;
        if (!loadMeetingAudio(folder, first, last, audio, error)
            || !diarizeSpeakers(settings, audio, speakerCount, partTurns, error))
            return false;
        collectVoices(audio, partTurns, int(parts.size()), voices);
        const auto offsetMs = int32_t(int64_t(first - 1) * MeetingFormat::kChunkMs);
        for (SpeakerTurn& turn : partTurns) {
            turn.startMs += offsetMs;
            turn.endMs += offsetMs;
        }
        parts.push_back(std::move(partTurns));
        samples = int64_t(first - 1) * MeetingFormat::kChunkSamples + int64_t(audio.size());
    }

    std::vector<VoiceSample> voiceSamples;
    const std::vector<float> sampleAudio = composeSamples(voices, int32_t(partChunks * MeetingFormat::kChunkMs), voiceSamples);
    voices.clear();
    std::vector<SpeakerTurn> sampleTurns;
    if (!voiceSamples.empty() && !diarizeSpeakers(settings, sampleAudio, speakerCount, sampleTurns, error))
        return false;
    const std::map<std::pair<int, int32_t>, int32_t> joined = joinSpeakers(voiceSamples, sampleTurns);
    turns.clear();
    for (size_t part = 0; part < parts.size(); ++part) {
        for (SpeakerTurn turn : parts[part]) {
            turn.speaker = joined.at({int(part), turn.speaker});
            turns.push_back(turn);
        }
    }
    return true;
}
