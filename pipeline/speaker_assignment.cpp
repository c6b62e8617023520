// assignSpeakers and the speaker text: overlap, gap, renumbering and labels.
#include "pipeline/speaker_assignment.h"

#include "common/meeting_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <map>

// Gives each transcript segment a speaker by comparing its times with the voice turns, then turns
// the result into labelled text. The engine's speaker numbers are replaced through a map that
// lives for one call, so the numbers 1, 2, 3 follow the order of the text. countSpeakers depends
// on that gapless numbering.
std::vector<SpeakerParagraph> assignSpeakers(const std::vector<TimedText>& segments,
                                             const std::vector<SpeakerTurn>& turns)
{
    std::vector<SpeakerParagraph> paragraphs;
    std::map<int32_t, int32_t> numbers;
    for (const TimedText& segment : segments) {
        if (segment.text.empty())
            continue;
        // Without turns this stays -1, which is numbered like any other speaker: the whole text
        // becomes one paragraph of speaker 1.
        int32_t chosen = -1;
        int32_t bestOverlap = 0;
        int32_t bestGap = INT32_MAX;
        for (const SpeakerTurn& turn : turns) {
            const int32_t overlap = std::min(turn.endMs, segment.endMs) - std::max(turn.startMs, segment.startMs);
            const int32_t gap = std::max(turn.startMs - segment.endMs, segment.startMs - turn.endMs);
            // For a segment of 1000 to 3000 ms, a turn ending at 1500 overlaps by 500 and one from
            // 1500 to 4000 by 1500, so the second wins. Gaps count only until some overlap is
            // found; on a tie the earlier turn stays.
            if (overlap > bestOverlap || (bestOverlap == 0 && overlap <= 0 && gap < bestGap)) {
                chosen = turn.speaker;
                bestOverlap = std::max(overlap, 0);
                bestGap = std::max(gap, 0);
            }
        }
        auto found = numbers.find(chosen);
        if (found == numbers.end())
            found = numbers.emplace(chosen, int32_t(numbers.size()) + 1).first;
        const int32_t number = found->second;
        if (!paragraphs.empty() && paragraphs.back().speaker == number)
            paragraphs.back().text += ' ' + segment.text;
        else
            paragraphs.push_back({number, segment.text});
    }
    return paragraphs;
}

int countSpeakers(const std::vector<SpeakerParagraph>& paragraphs)
{
    int highest = 0;
    for (const SpeakerParagraph& paragraph : paragraphs)
        highest = std::max(highest, int(paragraph.speaker));
    // Equals the number of speakers only because assignSpeakers leaves no gaps.
    return highest;
}

std::string formatSpeakerText(const std::vector<SpeakerParagraph>& paragraphs)
{
    std::string text;
    for (const SpeakerParagraph& paragraph : paragraphs) {
        if (!text.empty())
            text += paragraphSeparator;
        text += speakerLabel(paragraph.speaker).toStdString() + " : " + paragraph.text;
    }
    return text;
}

QString speakerLabel(int n)
{
    return QStringLiteral("Intervenant %1").arg(n);
}

int countParticipants(const QString& participants)
{
    // The spaces required around "et" keep names such as Juliette whole.
    static const QRegularExpression separator(QStringLiteral("[,;\\n/]|\\s+et\\s+"));
    int count = 0;
    for (const QString& part : participants.split(separator))
        count += part.trimmed().isEmpty() ? 0 : 1;
    return count;
}
