// separateSpeakers and diarizeMeeting: checks, the turn cache, the engine run and the log lines.
#include "pipeline/speaker_separation.h"

#include "common/activity_lines.h"
#include "common/log.h"
#include "common/meeting_format.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "pipeline/clean_transcript.h"
#include "pipeline/meeting_audio.h"
#include "pipeline/speaker_assignment.h"
#include "pipeline/speaker_diarizer.h"
#include "pipeline/speaker_parts.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <chrono>

namespace {

// Turns a meeting's transcript into one paragraph per speaker. separateSpeakers checks that
// separation can run, loads the segments, then takes the turns from the cache file or, when that
// yields none, from diarizeMeeting, which runs the engine and writes the file for the next call.
// Segments and turns are then matched by assignSpeakers, and the result counts only with 2 to 10
// voices. A failure at any of these steps ends in one log line with its reason, and the caller's
// text stays unchanged.
void writeSpeakerTurns(const QString& folder, const std::vector<SpeakerTurn>& turns)
{
    QByteArray bytes;
    QTextStream stream(&bytes);
    for (const SpeakerTurn& turn : turns)
        stream << turn.startMs << ' ' << turn.endMs << ' ' << turn.speaker << '\n';
    // QTextStream buffers its output, so without the flush bytes could still lack turns when it is
    // written.
    stream.flush();
    writePrivateFile(QDir(folder).filePath(QString::fromLatin1(kSpeakerTurnsFile)), bytes);
}

} // namespace

// Reason is emptied first, so success always leaves it empty. Only the existence of the two model
// files is tested, not whether the engine can load them; the first one missing is named.
bool checkDiarization(const DiarizationSettings& settings, std::string& reason)
{
    reason.clear();
    if (!settings.enabled) {
        reason = "désactivée dans les réglages";
        return false;
    }
    for (const QString& path : {settings.segmentationModel, settings.embeddingModel}) {
        if (!QFileInfo::exists(path)) {
            reason = "modèle introuvable : " + path.toStdString();
            return false;
        }
    }
    return true;
}

bool readSpeakerTurns(const QString& folder, std::vector<SpeakerTurn>& turns)
{
    turns.clear();
    QFile file(QDir(folder).filePath(QString::fromLatin1(kSpeakerTurnsFile)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        // A line holds start, end and speaker, so "0 4200 1" gives three parts; any other count
        // makes the whole file unusable.
        const QStringList parts = stream.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 3)
            return false;
        turns.push_back({parts[0].toInt(), parts[1].toInt(), parts[2].toInt()});
    }
    // A file without turns counts as no cache, so separateSpeakers runs the engine again.
    return !turns.empty();
}

bool diarizeMeeting(const AppSettings& settings, const QString& folder, const MeetingRow& meeting,
                    std::vector<SpeakerTurn>& turns, std::string& error)
{
    // Past the bound not even the parts' samples stay small: no audio of the meeting is read.
    const int64_t lengthMs = int64_t(std::max(meeting.lastIndex, 0)) * MeetingFormat::kChunkMs;
    // Length comes from the last chunk index alone, in 64 bits so that the minutes cannot overflow
    // when multiplied.
    if (lengthMs > int64_t(settings.diarization.maxMinutes) * 60000) {
        // Rounds up to whole minutes: 7,230,000 ms gives 7,289,999 / 60,000 = 121, so a meeting
        // just past a bound of 120 is not reported as 120.
        error = kTooLongHead + std::to_string((lengthMs + 59999) / 60000) + " min";
        return false;
    }
    const int participants = countParticipants(meeting.participants);
    logMessage(ActivityLine::separationStartLine(meeting.reference.toStdString(), participants));
    const auto started = std::chrono::steady_clock::now();

    // Three participants ask for three voices; none or one gives 0, which leaves the number to the
    // engine's threshold.
    const int speakerCount = participants >= 2 ? participants : 0;
    int64_t samples = 0;
    // A meeting of exactly partMinutes still goes through in one run. Both branches set samples,
    // which serves only the log line below.
    if (lengthMs <= int64_t(settings.diarization.partMinutes) * 60000) {
        std::vector<float> audio;
        if (!loadMeetingAudio(folder, meeting.lastIndex, audio, error)
            || !diarizeSpeakers(settings.diarization, audio, speakerCount, turns, error))
            return false;
        samples = int64_t(audio.size());
    } else if (!diarizeInParts(settings.diarization, folder, meeting.lastIndex, speakerCount, turns, samples, error)) {
        return false;
    }
    // Reached only after a successful run, so a failed one writes no turns that a later call would
    // take for a result.
    writeSpeakerTurns(folder, turns);

    const auto seconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                             .count() / 1000000000;
    logMessage(ActivityLine::meetingHead(meeting.reference) + "voix séparées en " + std::to_string(seconds) + " s pour "
               + std::to_string(samples / MeetingFormat::kSamplesPerMinute) + " min d'audio");
    return true;
}

bool separateSpeakers(const AppSettings& settings, StoreConnection& connection, const MeetingRow& meeting,
                      std::string& text)
{
    const QString folder = meetingFolder(settings.dataDir, meeting.reference);
    std::string reason;
    QList<SegmentRow> rows;
    std::vector<SpeakerTurn> turns;

    // Comes before the cache is read: with separation switched off or a model gone, even cached
    // turns are not used.
    bool ok = checkDiarization(settings.diarization, reason);
    if (ok && !MeetingStore(connection.database()).meetingSegments(meeting.id, rows)) {
        reason = "textes de la réunion illisibles";
        ok = false;
    }
    // Cached turns skip the engine and, with it, the length bound checked in diarizeMeeting.
    if (ok && !readSpeakerTurns(folder, turns))
        ok = diarizeMeeting(settings, folder, meeting, turns, reason);

    std::vector<TimedText> segments;
    segments.reserve(size_t(rows.size()));
    for (const SegmentRow& row : rows)
        segments.push_back({int32_t(row.startMs), int32_t(row.endMs), cleanTranscript(row.text.toStdString())});

    const std::vector<SpeakerParagraph> paragraphs = ok ? assignSpeakers(segments, turns) : std::vector<SpeakerParagraph>();
    const int speakers = countSpeakers(paragraphs);
    // Without turns the paragraph list is empty, so the test of ok keeps this check from
    // overwriting an earlier reason. Ten voices still pass, eleven do not.
    if (ok && speakers < 2) {
        reason = "une seule voix trouvée";
        ok = false;
    } else if (ok && speakers > 10) {
        reason = std::to_string(speakers)
            + " voix trouvées, trop pour être fiable : indiquez les personnes présentes sur le téléphone";
        ok = false;
    }
    if (!ok) {
        logMessage(ActivityLine::notSeparatedLine(meeting.reference.toStdString(), reason));
        return false;
    }
    text = formatSpeakerText(paragraphs);
    logMessage(ActivityLine::speakersLine(meeting.reference.toStdString(), speakers, paragraphs.size()));
    return true;
}
