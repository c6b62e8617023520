// Cases of the sentence splitter: sentence ends, word bounds, paragraphs, last sentence.
#include "language/text_splitter.h"
#include "support/case_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A sentence of n words ending with a full stop.
std::string sentenceOf(int n, const std::string& word = "mot")
{
    // Words are joined with a space only from the second on, and the full stop sticks to the last
    // word. A sentence of n words therefore has n - 1 spaces and counts as exactly n words, which
    // the rows at the word bound depend on.
    std::string sentence;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            sentence += ' ';
        sentence += word;
    }
    return sentence + ".";
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> pieces;
};

using case_table::operator<<;

// Every row is split with the bound of 150 words that GivesPieces passes, so changing that number
// there invalidates the expected pieces here.
std::vector<SplitCase> splitCases()
{
    // At 200 words this sentence is over the bound by itself. It is kept whole as its own piece,
    // and the short sentences on either side are not joined to it.
    const std::string long200 = sentenceOf(200);
    const std::string s100 = sentenceOf(100);
    // The bound is inclusive: 100 + 50 = 150 words stay in one piece, while 100 + 51 = 151 start a
    // second. A paragraph ends at two line breaks in a row, so with three the third stays at the
    // front of the next piece, giving "\nB.". Paragraphs without text give no piece at all, and
    // only the space byte is trimmed or collapsed, not tabs.
    return {
        {"empty", "", {}},
        {"spaces_only", "    ", {}},
        {"two_short_sentences", "Oui. Non.", {"Oui. Non."}},
        {"long_sentence_stands_alone", "Début. " + long200 + " Fin.", {"Début.", long200, "Fin."}},
        {"exactly_the_bound", s100 + " " + sentenceOf(50), {s100 + " " + sentenceOf(50)}},
        {"one_above_the_bound", s100 + " " + sentenceOf(51), {s100, sentenceOf(51)}},
        {"two_paragraphs", "A.\n\nB.", {"A.", "B."}},
        {"single_line_break_kept", "A.\nB.", {"A.\nB."}},
        {"three_line_breaks", "A.\n\n\nB.", {"A.", "\nB."}},
        {"empty_paragraphs_give_nothing", "\n\nA.\n\n\n\n", {"A."}},
        {"no_space_after_mark", "Bonjour!Merci.", {"Bonjour!Merci."}},
        {"spaces_between_sentences_become_one", "A.   B.", {"A. B."}},
        {"decimal_number", "Il mesure 3.5 m. Voilà.", {"Il mesure 3.5 m. Voilà."}},
        {"tabs_are_not_spaces", "\tA.\t", {"\tA.\t"}},
    };
}

class SplitIntoPieces : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitIntoPieces, GivesPieces)
{
    EXPECT_EQ(splitIntoPieces(GetParam().text, 150), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitIntoPieces, testing::ValuesIn(splitCases()),
                         rowName);

TEST(PackSentences, LineBreakDoesNotSeparateWords)
{
    // "fin\ndébut" is one word: 2 + 1 words fit a bound of 3.
    EXPECT_EQ(packSentences("Un deux. fin\ndébut.", 3),
              (std::vector<std::string>{"Un deux. fin\ndébut."}));
    // With a space instead of the line break the second sentence counts 2 words. 2 + 2 = 4 is
    // above 3, so it opens a new piece.
    EXPECT_EQ(packSentences("Un deux. fin début.", 3),
              (std::vector<std::string>{"Un deux.", "fin début."}));
}

TEST(PackSentences, SmallBoundClosesPiecesBetweenSentences)
{
    // The first two sentences make 2 + 2 = 4 words and just fill the bound. "E f." would bring the
    // piece to 6, so it starts the next one.
    EXPECT_EQ(packSentences("A b. C d. E f.", 4),
              (std::vector<std::string>{"A b. C d.", "E f."}));
}

// Both from and end are byte offsets into the UTF-8 text, not character counts. The end is
// exclusive: it points just past the sentence.
struct EndCase {
    const char* name;
    std::string text;
    size_t from;
    size_t end;
};

class NextSentenceEnd : public testing::TestWithParam<EndCase> {};

TEST_P(NextSentenceEnd, FindsEnd)
{
    // The result can serve as the next start: in "Oui. Non." the search from 0 gives 4, and the
    // search from 4 gives 9, the size of the text.
    EXPECT_EQ(nextSentenceEnd(GetParam().text, GetParam().from), GetParam().end);
}

// A mark ends a sentence only before a space or at the end of the text. In "Vraiment ?» Oui." the
// question mark is followed by a guillemet, so the sentence runs on to 17, where the guillemet
// counts for two bytes. A line break after the mark does not end it either, which gives 15.
// Without a usable mark, or with a start past the end, the size of the text is returned: "abc"
// from 10 gives 3.
INSTANTIATE_TEST_SUITE_P(
    Texts, NextSentenceEnd,
    testing::ValuesIn(std::vector<EndCase>{
        {"mark_then_space_points_at_space", "Oui. Non.", 0, 4},
        {"mark_at_end", "Oui. Non.", 4, 9},
        {"no_mark", "sans fin", 0, 8},
        {"from_past_end", "abc", 10, 3},
        {"from_at_end", "abc.", 4, 4},
        {"run_of_dots_ends_after_last", "Alors... oui.", 0, 8},
        {"abbreviation_ends_a_sentence", "M. le maire.", 0, 2},
        {"question_then_guillemet_runs_on", "Vraiment ?» Oui.", 0, 17},
        {"question_then_line_break_runs_on", "Vraiment ?\nOui. Non.", 0, 15},
        {"mark_never_followed_by_space", "a.b", 0, 3},
    }),
    rowName);

TEST(TrimSpaces, OnlyTheSpaceByte)
{
    // Spaces go from both ends only, and the one between the words stays. A text made of spaces
    // alone becomes empty.
    EXPECT_EQ(trimSpaces("  a b  "), "a b");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(trimSpaces(""), "");
    EXPECT_EQ(trimSpaces("\ta\n"), "\ta\n");
}

struct LastCase {
    const char* name;
    std::string text;
    std::string last;
};

class LastSentence : public testing::TestWithParam<LastCase> {};

TEST_P(LastSentence, IsTrimmed)
{
    EXPECT_EQ(lastSentence(GetParam().text), GetParam().last);
}

// Spaces after the final mark do not count as an empty last sentence, so "Second point." is still
// found. Text after the last mark counts as a sentence even without punctuation, as "C" shows, and
// blank input gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Texts, LastSentence,
    testing::ValuesIn(std::vector<LastCase>{
        {"trailing_spaces", "Premier point. Second point.  ", "Second point."},
        {"no_punctuation", "sans ponctuation ", "sans ponctuation"},
        {"empty", "", ""},
        {"spaces_only", "   ", ""},
        {"across_paragraphs", "A.\n\nB. C", "C"},
    }),
    rowName);

} // namespace
