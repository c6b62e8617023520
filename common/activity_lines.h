// The texts of the log lines that the desktop's meeting activity follows. The writers build
// their lines from these names and the activity recognises a line only by its head, so a
// rewording here changes both sides at once.
//
// Shapes, after the optional "HH:mm:ss  " time of the window's sink:
//   kMeeting + id + kChunkStart
//   kMeeting + id + kChunk + index + kReceived [+ kLastChunk]
//   kMeeting + id + kChunk + index + kTranscribed + ...
//   kMeeting + reference + kFinished + count + kFinishedChunks + ...
//   kMeeting + reference + kKeyEnd + one of the report or AI texts below
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace ActivityLine {

inline constexpr char kMeeting[] = "réunion ";
inline constexpr char kKeyEnd[] = " : ";

// Chunk lines (the meeting's database id as key).
inline constexpr char kChunkStart[] = " : début (bloc 0)";
inline constexpr char kChunk[] = " : bloc ";
inline constexpr char kReceived[] = " reçu";
inline constexpr char kLastChunk[] = ", dernier bloc";
inline constexpr char kTranscribed[] = " transcrit en ";

// The meeting-finished line (the meeting's reference as key).
inline constexpr char kFinished[] = " terminée (";
inline constexpr char kFinishedChunks[] = " blocs transcrits, ";

// Report lines, after kMeeting + reference + kKeyEnd.
inline constexpr char kSeparating[] = "séparation des intervenants";
inline constexpr char kSpeakers[] = " intervenants, ";                 // after the count
inline constexpr char kNotSeparated[] = "intervenants non séparés (";  // reason, ")"
inline constexpr char kMasked[] = " donnée(s) personnelle(s) masquée(s)"; // after the count
inline constexpr char kRawText[] = "texte brut demandé";
inline constexpr char kTemplate[] = "modèle ";                          // path of the chosen .docx
inline constexpr char kTemplateUnreadable[] = "modèle .docx illisible : "; // the reader's error
inline constexpr char kReport[] = "compte rendu ";
inline constexpr char kMailed[] = "envoyé par mail";
inline constexpr char kNotMailed[] = "non envoyé (";                  // the mail error, ")"
inline constexpr char kRetryAtStart[] = ", nouvel essai au prochain démarrage"; // after a report's ")"
inline constexpr char kRawTextMail[] = "texte brut ";                   // then kMailed or kNotMailed

// AI lines, after kMeeting + reference + kKeyEnd.
inline constexpr char kCorrectionBy[] = "correction du texte par ";     // service label, kEllipsis
inline constexpr char kEllipsis[] = "...";
inline constexpr char kCorrections[] = " correction(s), ";              // after the count
inline constexpr char kRefused[] = " refusée(s)";                       // after the refused count
inline constexpr char kCorrectionImpossible[] = "correction impossible";
inline constexpr char kSynthesisByAi[] = "synthèse par l'IA...";
inline constexpr char kSynthesisFallback[] = ", synthèse par Claude (secours)..."; // ends the line
inline constexpr char kSynthesisDone[] = "synthèse faite (";
inline constexpr char kDecisions[] = " décision(s), ";
inline constexpr char kActions[] = " action(s))";
inline constexpr char kSynthesisImpossible[] = "synthèse impossible (";

// kMeeting + key + kKeyEnd: the head of the report and AI lines.
inline std::string meetingHead(const std::string& key)
{
    return kMeeting + key + kKeyEnd;
}

inline std::string meetingHead(const QString& reference)
{
    return meetingHead(reference.toStdString());
}

// kMeeting + id: the head of the chunk lines, before kChunkStart or kChunk.
inline std::string chunkLinesHead(int64_t meetingId)
{
    return kMeeting + std::to_string(meetingId);
}

} // namespace ActivityLine
