// Cleaning of transcript text: markers, invented credits, white space.
#include "pipeline/clean_transcript.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

namespace {

// Feeds one text per case to cleanTranscript and compares the whole result, so leftover spaces
// count as failures. Removing a marker or a credit must also close the gap it leaves: " [Musique]
// " between two words ends up as a single space.
struct CleanCase {
    const char* name;
    std::string input;
    std::string expected;
};

class CleanTranscriptTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanTranscriptTest, Cleans)
{
    EXPECT_EQ(cleanTranscript(GetParam().input), GetParam().expected);
}

// The thanks phrase goes together with the punctuation after it, wherever it stands, and the text
// around it stays. A bracket that is not closed is ordinary text. Input made up of markers alone
// gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Texts, CleanTranscriptTest,
    ::testing::Values(
        CleanCase{"marker_and_aside", "  Bonjour [Musique] à *rires* tous  ", "Bonjour à tous"},
        CleanCase{"markers_only", "[Applaudissements] *toux*", ""},
        CleanCase{"thanks_anywhere", "Merci d'avoir regardé cette vidéo !!! Bien, on reprend.", "Bien, on reprend."},
        CleanCase{"thanks_short", "Fin. Merci d'avoir regardé.", "Fin."},
        CleanCase{"broadcaster_credit", "Sous-titrage Société Radio-Canada. Le budget", "Le budget"},
        CleanCase{"community_credit", "texte Sous-titres réalisés par la communauté d'Amara.org", "texte"},
        CleanCase{"st_credit", "Sous-titrage ST' 501 suite", "suite"},
        CleanCase{"fr_credit_lower_case", "sous-titrage fr: équipe XYZ. La suite", "La suite"},
        CleanCase{"line_breaks_and_tabs", "un\n\tdeux\r\n trois", "un deux trois"},
        CleanCase{"unclosed_bracket_kept", "prix [à voir", "prix [à voir"},
        CleanCase{"empty", "", ""}),
    rowName);

} // namespace
