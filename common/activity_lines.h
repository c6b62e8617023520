// The texts of the log lines that the desktop's meeting activity follows. The writers log their
// lines through the formatters below and the activity builds its patterns from the same names,
// so a rewording here changes both sides at once.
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

// One formatter per line; every writer logs its line through these.

inline std::string chunkStartLine(int64_t meetingId)
{
    return chunkLinesHead(meetingId) + kChunkStart;
}

// A chunk sent again is logged, but it is no reception.
inline std::string chunkReceivedLine(int64_t meetingId, int index, bool last, bool isNew = true)
{
    return chunkLinesHead(meetingId) + kChunk + std::to_string(index) + (isNew ? kReceived : " renvoyé, ignoré")
        + (last ? kLastChunk : "");
}

inline std::string chunkTranscribedLine(int64_t meetingId, int index, int64_t seconds, const std::string& excerpt)
{
    return chunkLinesHead(meetingId) + kChunk + std::to_string(index) + kTranscribed + std::to_string(seconds) + " s : "
        + excerpt;
}

inline std::string meetingFinishedLine(const std::string& reference, int transcribed, int failed)
{
    return kMeeting + reference + kFinished + std::to_string(transcribed) + kFinishedChunks + std::to_string(failed)
        + " en échec) : production des comptes rendus";
}

// participants below 2 are not told.
inline std::string separationStartLine(const std::string& reference, int participants)
{
    return meetingHead(reference) + kSeparating
        + (participants >= 2 ? " (" + std::to_string(participants) + " personnes présentes)" : "") + "...";
}

inline std::string speakersLine(const std::string& reference, int speakers, size_t turns)
{
    return meetingHead(reference) + std::to_string(speakers) + kSpeakers + std::to_string(turns) + " prise(s) de parole";
}

inline std::string notSeparatedLine(const std::string& reference, const std::string& reason)
{
    return meetingHead(reference) + kNotSeparated + reason + ")";
}

inline std::string maskedLine(const std::string& reference, int count)
{
    return meetingHead(reference) + std::to_string(count) + kMasked + " avant l'IA (liste dans le fichier log)";
}

inline std::string rawTextLine(const std::string& reference)
{
    return meetingHead(reference) + kRawText + ", aucune correction";
}

// freeFields: the free placeholders joined by ", ", empty when there are none.
inline std::string templateLine(const std::string& reference, const std::string& path, const std::string& freeFields)
{
    return meetingHead(reference) + kTemplate + path + (freeFields.empty() ? "" : ", champs libres : " + freeFields);
}

// The reader's error on a meeting's own template, which gives way to the default one.
inline QString templateUnreadableText(const QString& path)
{
    return QString::fromUtf8(kTemplateUnreadable) + path;
}

inline std::string templateReplacedLine(const std::string& reference, const std::string& error)
{
    return meetingHead(reference) + error + ", modèle par défaut utilisé";
}

// The end of a mail line: sent and recorded, sent without its record, or not sent.
inline std::string mailedText()
{
    return kMailed;
}

inline std::string mailedNotRecordedText(const std::string& recordError)
{
    return "envoyé, mais non enregistré : " + recordError;
}

inline std::string notMailedText(const std::string& error)
{
    return kNotMailed + error + ")";
}

inline std::string rawTextMailLine(const std::string& reference, const std::string& outcome)
{
    return meetingHead(reference) + kRawTextMail + outcome;
}

// A report that is not sent is sent again at the next start.
inline std::string reportMailLine(const std::string& reference, const std::string& outcome)
{
    return meetingHead(reference) + kReport + outcome;
}

inline std::string reportNotMailedText(const std::string& error)
{
    return notMailedText(error) + kRetryAtStart;
}

inline std::string correctionByLine(const std::string& reference, const std::string& serviceLabel)
{
    return meetingHead(reference) + kCorrectionBy + serviceLabel + kEllipsis;
}

inline std::string correctionCountLine(const std::string& reference, int corrections, int refused, int64_t seconds,
                                       bool complete)
{
    return meetingHead(reference) + std::to_string(corrections) + kCorrections + std::to_string(refused) + kRefused
        + ", en " + std::to_string(seconds) + " s" + (complete ? "" : " (correction incomplète)");
}

inline std::string correctionImpossibleLine(const std::string& reference)
{
    return meetingHead(reference) + kCorrectionImpossible + " pour l'instant";
}

inline std::string synthesisStartLine(const std::string& reference)
{
    return meetingHead(reference) + kSynthesisByAi;
}

inline std::string synthesisFallbackLine(const std::string& reference, const std::string& error)
{
    return meetingHead(reference) + error + kSynthesisFallback;
}

inline std::string synthesisDoneLine(const std::string& reference, size_t decisions, size_t actions)
{
    return meetingHead(reference) + kSynthesisDone + std::to_string(decisions) + kDecisions + std::to_string(actions)
        + kActions;
}

inline std::string synthesisImpossibleLine(const std::string& reference, const std::string& error)
{
    return meetingHead(reference) + kSynthesisImpossible + error + ")";
}

// The import's line that names the meeting a recording became; the activity does not follow it.
inline std::string importLine(const std::string& fileName, int64_t minutes, int64_t chunks, const std::string& reference)
{
    return "import de " + fileName + " : " + std::to_string(minutes) + " min d'audio, " + std::to_string(chunks)
        + " bloc(s), " + kMeeting + reference;
}

} // namespace ActivityLine
