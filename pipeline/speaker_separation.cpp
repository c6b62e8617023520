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
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <chrono>

namespace {

void writeSpeakerTurns(const QString& folder, const std::vector<SpeakerTurn>& turns)
{
    QByteArray bytes;
    QTextStream stream(&bytes);
    for (const SpeakerTurn& turn : turns)
        stream << turn.startMs << ' ' << turn.endMs << ' ' << turn.speaker << '\n';
    stream.flush();
    writePrivateFile(QDir(folder).filePath(QString::fromLatin1(kSpeakerTurnsFile)), bytes);
}

} // namespace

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
        const QStringList parts = stream.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 3)
            return false;
        turns.push_back({parts[0].toInt(), parts[1].toInt(), parts[2].toInt()});
    }
    return !turns.empty();
}

bool diarizeMeeting(const AppSettings& settings, const QString& folder, const MeetingRow& meeting,
                    std::vector<SpeakerTurn>& turns, std::string& error)
{
    const int participants = countParticipants(meeting.participants);
    logMessage(ActivityLine::meetingHead(meeting.reference) + ActivityLine::kSeparating
               + (participants >= 2 ? " (" + std::to_string(participants) + " personnes présentes)" : "") + "...");
    const auto started = std::chrono::steady_clock::now();

    std::vector<float> audio;
    if (!loadMeetingAudio(folder, meeting.lastIndex, audio, error))
        return false;
    if (!diarizeSpeakers(settings.diarization, audio, participants >= 2 ? participants : 0, turns, error))
        return false;
    writeSpeakerTurns(folder, turns);

    const auto seconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                             .count() / 1000000000;
    logMessage(ActivityLine::meetingHead(meeting.reference) + "voix séparées en " + std::to_string(seconds) + " s pour "
               + std::to_string(audio.size() / MeetingFormat::kSamplesPerMinute) + " min d'audio");
    return true;
}

bool separateSpeakers(const AppSettings& settings, StoreConnection& connection, const MeetingRow& meeting,
                      std::string& text)
{
    const QString folder = meetingFolder(settings.dataDir, meeting.reference);
    std::string reason;
    QList<SegmentRow> rows;
    std::vector<SpeakerTurn> turns;

    bool ok = checkDiarization(settings.diarization, reason);
    if (ok && !MeetingStore(connection.database()).meetingSegments(meeting.id, rows)) {
        reason = "textes de la réunion illisibles";
        ok = false;
    }
    if (ok && !readSpeakerTurns(folder, turns))
        ok = diarizeMeeting(settings, folder, meeting, turns, reason);

    std::vector<TimedText> segments;
    segments.reserve(size_t(rows.size()));
    for (const SegmentRow& row : rows)
        segments.push_back({int32_t(row.startMs), int32_t(row.endMs), cleanTranscript(row.text.toStdString())});

    const std::vector<SpeakerParagraph> paragraphs = ok ? assignSpeakers(segments, turns) : std::vector<SpeakerParagraph>();
    const int speakers = countSpeakers(paragraphs);
    if (ok && speakers < 2) {
        reason = "une seule voix trouvée";
        ok = false;
    } else if (ok && speakers > 10) {
        reason = std::to_string(speakers)
            + " voix trouvées, trop pour être fiable : indiquez les personnes présentes sur le téléphone";
        ok = false;
    }
    if (!ok) {
        logMessage(ActivityLine::meetingHead(meeting.reference) + ActivityLine::kNotSeparated + reason + ")");
        return false;
    }
    text = formatSpeakerText(paragraphs);
    logMessage(ActivityLine::meetingHead(meeting.reference) + std::to_string(speakers) + ActivityLine::kSpeakers
               + std::to_string(paragraphs.size()) + " prise(s) de parole");
    return true;
}
