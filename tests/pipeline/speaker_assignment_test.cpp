// Speaker assignment by overlap and gap, renumbering, the speaker text and participant counts.
#include "pipeline/speaker_assignment.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// Checks how transcript segments are matched to speaker turns, how the resulting paragraphs become
// text, and how speakers and participants are counted. The assignment cases go through
// assignSpeakers and are compared paragraph by paragraph. The text and counting tests work on
// literal paragraphs and names, so no test depends on files, a store or an earlier test.
struct AssignCase {
    const char* name;
    std::vector<TimedText> segments;
    std::vector<SpeakerTurn> turns;
    std::vector<SpeakerParagraph> expected;
};

using case_table::operator<<;

// Each case opens with an anchor segment "x" that lies inside the turn expected to win, so
// "x a" in one paragraph shows which turn the segment "a" got.
const std::vector<AssignCase> kAssignCases = {
    {"nearest_turn_without_overlap", {{2400, 2500, "x"}, {1000, 2000, "a"}},
     {{0, 500, 7}, {2300, 3000, 9}, {2600, 4000, 8}}, {{1, "x a"}}},
    {"touching_turn_beats_one_ms_away", {{2500, 2600, "x"}, {1000, 2000, "a"}}, {{0, 999, 4}, {2000, 3000, 6}},
     {{1, "x a"}}},
    {"same_gap_keeps_the_earlier_turn", {{2200, 2300, "x"}, {1000, 2000, "a"}}, {{2100, 3000, 3}, {0, 900, 5}},
     {{1, "x a"}}},
    {"same_overlap_keeps_the_earlier_turn", {{2500, 2600, "x"}, {1000, 2000, "a"}},
     {{1500, 3000, 3}, {0, 1500, 5}}, {{1, "x a"}}},
    {"one_ms_overlap_beats_a_turn_ending_at_the_start", {{2100, 2200, "x"}, {1000, 2000, "a"}},
     {{0, 1000, 1}, {1999, 2500, 2}}, {{1, "x a"}}},
    {"largest_overlap_wins", {{2500, 2600, "x"}, {1000, 3000, "a"}}, {{0, 1500, 1}, {1200, 3000, 2}},
     {{1, "x a"}}},
    {"zero_length_segment_inside_two_turns_takes_the_later", {{5100, 5200, "x"}, {1500, 1500, "a"}},
     {{1000, 2000, 1}, {1400, 1600, 2}, {5000, 6000, 1}}, {{1, "x"}, {2, "a"}}},
    {"indices_renumbered_by_first_appearance",
     {{0, 100, "a"}, {1000, 1100, "b"}, {2000, 2100, "c"}, {3000, 3100, "d"}},
     {{0, 100, 5}, {1000, 1100, 2}, {2000, 2100, 5}, {3000, 3100, 7}},
     {{1, "a"}, {2, "b"}, {1, "c"}, {3, "d"}}},
    {"empty_segment_neither_starts_nor_breaks_a_run", {{0, 100, "a"}, {1000, 1100, ""}, {2000, 2100, "c"}},
     {{0, 100, 3}, {1000, 1100, 4}, {2000, 2100, 3}}, {{1, "a c"}}},
    {"no_turns_one_paragraph", {{0, 100, "a"}, {200, 300, "b"}}, {}, {{1, "a b"}}},
};

class AssignSpeakersTest : public ::testing::TestWithParam<AssignCase> {};

TEST_P(AssignSpeakersTest, GivesTheExpectedParagraphs)
{
    // In "nearest_turn_without_overlap", "a" (1000 to 2000) is 500 ms from turn 7, 300 ms from
    // turn 9 and 600 ms from turn 8, so it joins "x" under turn 9, renumbered 1. In the tie cases
    // "earlier" means earlier in the list, not in time: with gaps of 100 ms on both sides, the
    // turn listed first wins although it starts at 2100.
    const std::vector<SpeakerParagraph> paragraphs = assignSpeakers(GetParam().segments, GetParam().turns);
    // Stops the test on a size mismatch, since the loop indexes the expected list with the same
    // counter.
    ASSERT_EQ(paragraphs.size(), GetParam().expected.size());
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        EXPECT_EQ(paragraphs[i].speaker, GetParam().expected[i].speaker) << "paragraph " << i;
        EXPECT_EQ(paragraphs[i].text, GetParam().expected[i].text) << "paragraph " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AssignSpeakersTest, ::testing::ValuesIn(kAssignCases),
                         rowName);

TEST(SpeakerTextTest, LabelsEachParagraphAndSeparatesThemByABlankLine)
{
    EXPECT_EQ(formatSpeakerText({{1, "Bonjour."}, {2, "Merci."}, {1, "Au revoir."}}),
              "Intervenant 1 : Bonjour.\n\nIntervenant 2 : Merci.\n\nIntervenant 1 : Au revoir.");
    // Without paragraphs there is neither a label nor a separator.
    EXPECT_EQ(formatSpeakerText({}), "");
    EXPECT_EQ(speakerLabel(12), QString("Intervenant 12"));
}

TEST(SpeakerTextTest, CountsTheHighestSpeaker)
{
    EXPECT_EQ(countSpeakers({}), 0);
    // The highest number stands in the middle, so taking the last paragraph's number would give 2
    // and fail.
    EXPECT_EQ(countSpeakers({{1, "a"}, {3, "b"}, {2, "c"}}), 3);
}

struct ParticipantCase {
    const char* name;
    QString text;
    int count;
};

// Pieces that are empty or blank aren't counted: "Jean,, Marie;;" leaves two names and " , ; "
// none. The word "et" separates only in lower case with spaces around it, so "Jeanet Marie" and
// "Pierre Petit" each stay one name.
const std::vector<ParticipantCase> kParticipantCases = {
    {"comma_and_et", "Jean, Marie et Paul", 3},
    {"slash", "Jean/Marie", 2},
    {"empty", "", 0},
    {"doubled_separator", "Jean,, Marie;;", 2},
    {"semicolon_and_line_break", "Jean; Marie\nPaul", 3},
    {"upper_case_et_does_not_split", "Jean ET Marie", 1},
    {"et_needs_spaces_around", "Jeanet Marie", 1},
    {"et_inside_a_name", "Pierre Petit", 1},
    {"only_spaces_between_separators", " , ; ", 0},
};

class CountParticipantsTest : public ::testing::TestWithParam<ParticipantCase> {};

TEST_P(CountParticipantsTest, CountsTheNames)
{
    // The input text is printed on failure, because the case name alone doesn't show its
    // separators.
    EXPECT_EQ(countParticipants(GetParam().text), GetParam().count) << GetParam().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, CountParticipantsTest, ::testing::ValuesIn(kParticipantCases),
                         rowName);

} // namespace
