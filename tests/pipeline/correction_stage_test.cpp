// The correction stage without a network: the stored text, the raw text with the lexicon, a stop
// request, and a correction service that is down with no local model behind it.
#include "pipeline/correction_stage.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "documents/meeting_header.h"
#include "language/personal_data_masker.h"
#include "report_stage_fixture.h"
#include "support/case_table.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Runs the stage once for each table row and checks four results: the return value, the corrected
// paragraphs, the text left in the store, and the log lines that start with kHead. SetUp writes a
// one-rule lexicon; the test body then saves the row's earlier text, builds the stage, sets the
// stop flag and calls run. The log is cleared just before run, so lines from the preparation are
// not counted.
const std::string kHead = "réunion 20260305_140709 : ";

struct CorrectionCase {
    const char* name;
    bool useAi;
    QString stored;                 // corrected text already in meetings.db; empty: none
    bool stop;                      // stop requested after the stage was made
    bool ok;
    QStringList corrected;
    QString saved;                  // corrected text in meetings.db afterwards; empty: none
    std::vector<std::string> lines; // the meeting's log lines, in order, each containing its text
};

using case_table::operator<<;

class CorrectionStageTest : public ::testing::TestWithParam<CorrectionCase>, protected ReportStageFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prepare({&settings.correction, &settings.correctionFallback}, "correction"));
        meeting.lastIndex = 3;
        header.reference = meeting.reference;
        header.label = "Réunion";

        // The local QFile closes at the end of SetUp, which flushes the rule to disk before the
        // test body runs the stage. "ordi" stands once in both input sentences, hence the two
        // replacements in the expected log.
        QFile lexicon(dir.filePath("lexique.txt"));
        ASSERT_TRUE(lexicon.open(QIODevice::WriteOnly));
        lexicon.write("ordi => ordinateur\n");
    }

    QString savedText()
    {
        QString text;
        bool found = false;
        // A failed query is reported here, so it cannot pass for a meeting without saved text,
        // which also comes back as an empty string.
        EXPECT_TRUE(MeetingStore(connection->database()).cleanedTextWindow(meeting.id, 1, text, found));
        return found ? text : QString();
    }

    MeetingHeader header;
    LogCapture capture;
};

TEST_P(CorrectionStageTest, CorrectedTextAndWhatIsStored)
{
    const CorrectionCase& c = GetParam();
    if (!c.stored.isEmpty()) {
        ASSERT_TRUE(MeetingStore(connection->database()).saveTextWindow(meeting.id, 1, 1, meeting.lastIndex, c.stored, 0, 0));
    }
    meeting.useAi = c.useAi;
    std::atomic<bool> stopRequested{false};
    CorrectionStage stage(settings, "prompt", nullptr, "", stopRequested);
    // Set after construction, so the stop row fails if the stage goes by a value read in its
    // constructor.
    stopRequested = c.stop;
    PersonalDataMasker masker(nullptr, settings.privacy);

    QStringList corrected;
    capture.clear();
    EXPECT_EQ(stage.run(*connection, meeting, header, {"Mon ordi marche.", "Un ordi de plus."}, masker, corrected),
              c.ok);
    EXPECT_EQ(corrected, c.corrected);
    EXPECT_EQ(savedText(), c.saved);

    std::vector<std::string> meetingLines;
    for (const std::string& line : capture.lines()) {
        if (line.rfind(kHead, 0) == 0)
            meetingLines.push_back(line.substr(kHead.size()));
    }
    // An ASSERT, because the loop below indexes meetingLines by the expected count and would read
    // past its end if a line were missing.
    ASSERT_EQ(meetingLines.size(), c.lines.size()) << ::testing::PrintToString(meetingLines);
    for (size_t i = 0; i < c.lines.size(); ++i)
        EXPECT_NE(meetingLines[i].find(c.lines[i]), std::string::npos) << meetingLines[i];
}

const QString kRawCorrected = "Mon ordinateur marche. Un ordinateur de plus.";

// The stored row comes back split at its blank line and logs nothing for the meeting. The stop row
// has the same input as the one before it: the lexicon text is still returned, but run gives false
// and nothing is saved.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionStageTest,
    ::testing::Values(
        CorrectionCase{"stored_text_asks_no_service", true, "Premier.\n\nSecond.", false, true,
                       {"Premier.", "Second."}, "Premier.\n\nSecond.", {}},
        CorrectionCase{"raw_text_with_the_lexicon", false, "", false, true, {kRawCorrected}, kRawCorrected,
                       {"intervenants non séparés (", "lexique, 2 remplacement(s)",
                        "texte brut demandé, aucune correction", "0 correction(s), 0 refusée(s), en "}},
        CorrectionCase{"stop_stores_nothing", false, "", true, false, {kRawCorrected}, "",
                       {"intervenants non séparés (", "lexique, 2 remplacement(s)",
                        "texte brut demandé, aucune correction", "0 correction(s), 0 refusée(s), en "}},
        CorrectionCase{"service_down_without_local_model", true, "", false, false, {}, "",
                       {"intervenants non séparés (", "lexique, 2 remplacement(s)", "correction du texte par ",
                        "", "correction impossible pour l'instant"}}),
    rowName);

} // namespace
