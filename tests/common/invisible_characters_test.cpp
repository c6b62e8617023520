// Which characters the documents drop and the correction checks refuse to add.
#include "common/invisible_characters.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// One table row: text goes in, and kept is the exact result expected. A row with both equal shows
// that nothing is removed needlessly.
struct DropCase {
    const char* name;
    QString text;
    QString kept;
};

using case_table::operator<<;

class WithoutControlCharacters : public ::testing::TestWithParam<DropCase> {};

TEST_P(WithoutControlCharacters, KeepsWhatAReaderSees)
{
    EXPECT_EQ(withoutControlCharacters(GetParam().text), GetParam().kept);
}

// The rows come in two kinds. Control codes and direction characters must vanish without leaving a
// gap or a substitute, while tabs, line ends, soft hyphens and joined emoji must survive, as
// removing them would change the text a reader sees.
INSTANTIATE_TEST_SUITE_P(
    Texts, WithoutControlCharacters,
    ::testing::Values(
        DropCase{"plain_text_unchanged", QStringLiteral("Réunion du conseil"), QStringLiteral("Réunion du conseil")},
        DropCase{"tab_and_line_ends_kept", QStringLiteral("a\tb\nc\r\nd"), QStringLiteral("a\tb\nc\r\nd")},
        DropCase{"c0_and_delete_dropped", QString("a") + QChar(0) + QChar(7) + QChar(0x1B) + QChar(0x7F) + "b",
                 QStringLiteral("ab")},
        DropCase{"c1_dropped", QString("a") + QChar(0x85) + QChar(0x9B) + "b", QStringLiteral("ab")},
        DropCase{"direction_marks_overrides_and_isolates_dropped",
                 QString(QChar(0x200E)) + "Jean " + QChar(0x202E) + "Dupont" + QChar(0x202C) + QChar(0x2067) + "!"
                     + QChar(0x2069) + QChar(0x061C),
                 QStringLiteral("Jean Dupont!")},
        DropCase{"joiners_soft_hyphen_and_emoji_kept",
                 QString("co") + QChar(0x00AD) + "opérer " + QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"),
                 QString("co") + QChar(0x00AD) + "opérer " + QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB")}),
    rowName);

TEST(WithVisibleCodes, NamesWhatWouldTurnTheLineAround)
{
    // A replaced character shows its code in at least four hexadecimal digits, so 7 becomes 0007.
    // Accents and emoji, in the next check, pass through untouched.
    EXPECT_EQ(withVisibleCodes(QString("budget") + QChar(0x202E) + " : " + QChar(7)), "budget<U+202E> : <U+0007>");
    EXPECT_EQ(withVisibleCodes(QString::fromUtf8("déjà vu \xF0\x9F\x98\x80")), QString::fromUtf8("déjà vu \xF0\x9F\x98\x80"));
}

TEST(AddsInvisibleCharacter, CountsEachCharacterOnBothSides)
{
    EXPECT_FALSE(addsInvisibleCharacter(QStringLiteral("budget"), QStringLiteral("budgets")));
    EXPECT_TRUE(addsInvisibleCharacter(QStringLiteral("budget"), QString("budget") + QChar(0x202E)));
    EXPECT_TRUE(addsInvisibleCharacter(QStringLiteral("budget"), QString("bud") + QChar(0x200B) + "get"))
        << "a zero-width space hides in a word as well";
    EXPECT_FALSE(addsInvisibleCharacter(QString("a") + QChar(0x200E) + "b", QString("a") + QChar(0x200E) + "c"))
        << "one kept, none added";
    // The two surrogates form one code point: 0x10000 + (0x340 << 10) + 1 = 0xE0001. Looking at
    // each half alone would not identify it.
    EXPECT_TRUE(addsInvisibleCharacter(QStringLiteral("tag"), QString("tag") + QChar(0xDB40) + QChar(0xDC01)))
        << "a format character beyond the first plane (U+E0001, language tag)";
    // The same mark goes from one occurrence to two, so testing for mere presence would miss the
    // addition.
    EXPECT_TRUE(addsInvisibleCharacter(QString("a") + QChar(0x200E) + "b", QString("a") + QChar(0x200E) + QChar(0x200E)));
}

} // namespace
