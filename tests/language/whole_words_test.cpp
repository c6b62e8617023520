// The word-character rule over characters of every kind, and the search for whole occurrences.
#include "language/whole_words.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// The strings hold UTF-16 code units, so a character outside the Basic Multilingual Plane has size
// 2. The checks use c.size() for offsets and never assume 1.
struct CharacterCase {
    const char* name;
    QString character;   // one character: one unit, a surrogate pair or a lone surrogate
    bool isWord;
};

using case_table::operator<<;

class WordCharacter : public testing::TestWithParam<CharacterCase> {};

// The rule read from either side, and what it makes of a word the character touches.
TEST_P(WordCharacter, DecidesWhetherAWordStandsAlone)
{
    const QString c = GetParam().character;
    const bool word = GetParam().isWord;
    EXPECT_EQ(wordCharacterAt(c, 0), word);
    // The position passed is the one just after the character. For a surrogate pair the unit
    // before it is the low half, so the rule has to step back over both units to judge the
    // character.
    EXPECT_EQ(wordCharacterBefore(c, c.size()), word);
    EXPECT_EQ(indexOfWholeWord(QStringLiteral("Jean") + c, QStringLiteral("Jean")), word ? -1 : 0);
    // When the character is no word character, "Jean" is found right behind it: at 1 for a single
    // unit, at 2 for a pair.
    EXPECT_EQ(indexOfWholeWord(c + QStringLiteral("Jean"), QStringLiteral("Jean")), word ? -1 : c.size());
    // The bounds are start and exclusive end, and 4 is the length of "Jean". The same character
    // stands on both sides here.
    EXPECT_EQ(standsAlone(c + QStringLiteral("Jean") + c, c.size(), c.size() + 4), !word);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, WordCharacter,
    testing::ValuesIn(std::vector<CharacterCase>{
        {"ascii_letter", QStringLiteral("a"), true},
        {"ascii_digit", QStringLiteral("7"), true},
        {"accented_letter", QStringLiteral("é"), true},
        {"cyrillic_letter", QStringLiteral("ж"), true},
        {"ideograph", QStringLiteral("中"), true},
        {"modifier_letter_apostrophe", QStringLiteral("\u02BC"), true},
        {"arabic_indic_digit", QStringLiteral("\u0663"), true},
        {"superscript_two", QStringLiteral("²"), true},
        {"roman_numeral", QStringLiteral("\u216B"), true},
        {"letter_outside_the_basic_plane", QStringLiteral("\U0001D4A5"), true},
        {"digit_outside_the_basic_plane", QStringLiteral("\U0001D7D9"), true},
        {"underscore", QStringLiteral("_"), false},
        {"apostrophe", QStringLiteral("'"), false},
        {"hyphen", QStringLiteral("-"), false},
        {"space", QStringLiteral(" "), false},
        {"no_break_space", QStringLiteral("\u00A0"), false},
        {"combining_accent", QStringLiteral("\u0301"), false},
        {"emoji_outside_the_basic_plane", QStringLiteral("\U0001F600"), false},
        {"lone_high_surrogate", QString(QChar(char16_t(0xD835))), false},
        {"lone_low_surrogate", QString(QChar(char16_t(0xDCA5))), false},
    }),
    rowName);

// The offsets from and found count UTF-16 code units, and found is -1 when there is no whole
// occurrence.
struct SearchCase {
    const char* name;
    QString text;
    QString word;
    qsizetype from;
    qsizetype found;
};

class WholeWordSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(WholeWordSearch, FindsTheFirstWholeOccurrence)
{
    EXPECT_EQ(indexOfWholeWord(GetParam().text, GetParam().word, GetParam().from), GetParam().found);
}

// In "Jeanne MJean Jean" the first two occurrences touch a letter, so the result is 7 + 6 = 13.
// Starting at 1 in "aJean" still reads the "a" at 0, so nothing is found. A word that begins with
// a symbol needs free neighbours too: the "+33" at 3 follows a letter, and the one at 7 counts. In
// the row with pairs, the letter takes units 0 and 1 and the emoji 7 and 8, which puts the match
// at 9. An empty word is never found.
INSTANTIATE_TEST_SUITE_P(
    Texts, WholeWordSearch,
    testing::ValuesIn(std::vector<SearchCase>{
        {"whole_text", QStringLiteral("Jean"), QStringLiteral("Jean"), 0, 0},
        {"longer_words_skipped", QStringLiteral("Jeanne MJean Jean"), QStringLiteral("Jean"), 0, 13},
        {"from_past_an_occurrence", QStringLiteral("Jean Jean"), QStringLiteral("Jean"), 1, 5},
        {"from_inside_the_text_keeps_the_character_before", QStringLiteral("aJean"), QStringLiteral("Jean"), 1, -1},
        {"symbol_edges_still_need_free_neighbours", QStringLiteral("tel+33 +33"), QStringLiteral("+33"), 0, 7},
        {"same_letter_case_only", QStringLiteral("jean JEAN"), QStringLiteral("Jean"), 0, -1},
        {"pair_before_read_whole", QStringLiteral("\U0001D4A5Jean \U0001F600Jean"), QStringLiteral("Jean"), 0, 9},
        {"empty_word", QStringLiteral("Jean"), QString(), 0, -1},
        {"from_past_the_end", QStringLiteral("Jean"), QStringLiteral("Jean"), 9, -1},
    }),
    rowName);

} // namespace
