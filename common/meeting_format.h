// The shape of a meeting as the phone, the store, the files and both programs know it.
#pragma once

#include <QString>

#include <cstdint>

namespace MeetingFormat {

inline constexpr int kSampleRate = 16000;                    // Hz, mono, after decoding
inline constexpr int64_t kChunkMs = 30000;                    // one numbered audio chunk
inline constexpr int kChunkSamples = int(kSampleRate * kChunkMs / 1000);
inline constexpr int64_t kSamplesPerMinute = int64_t(kSampleRate) * 60;
inline constexpr int kChunksPerMinute = int(60000 / kChunkMs);

// Words in one piece of text sent for correction in one go.
inline constexpr int kPieceWords = 150;

// yyyyMMdd_HHmmss: the meeting's reference, row key and folder name.
inline constexpr char kReferenceFormat[] = "yyyyMMdd_HHmmss";
// Meeting type of an upload whose type is missing or unknown, and of an imported recording.
inline constexpr char kDefaultMeetingType[] = "autre";
// The Word template the phone sent, in the meeting folder.
inline constexpr char kMeetingTemplateFile[] = "modele.docx";
// The reports of a meeting: its reference followed by one of these.
inline constexpr char kReportPdfSuffix[] = "_compte_rendu.pdf";
inline constexpr char kReportDocxSuffix[] = "_compte_rendu.docx";
inline constexpr char kRawPdfSuffix[] = "_brut.pdf";

} // namespace MeetingFormat

// Between two paragraphs of a meeting's text: the speakers' paragraphs, the text cut into pieces
// and batches for correction, the stored corrected text and the text masked for the synthesis.
inline constexpr char paragraphSeparator[] = "\n\n";

// dataDir/reference: the folder of a meeting's chunks, template, speaker turns and reports.
// Nothing is created or looked at.
QString meetingFolder(const QString& dataDir, const QString& reference);
