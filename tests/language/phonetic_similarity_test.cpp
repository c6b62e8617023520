// Cases of the French phonetic keys and of the similarity built on them.
#include "language/phonetic_similarity.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// Pins exact results for phoneticKey, splitWords and phoneticSimilarity. phoneticKey takes a list
// of words and joins their keys, splitWords turns a text into such a list, and phoneticSimilarity
// takes two whole texts and gives a score from 0 to 1. The tables hold UTF-8 literals, which the
// tests convert with QString::fromUtf8 before the call.
struct KeyCase {
    const char* word;
    const char* key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// without it a failing row would print as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.word; }

class PhoneticKey : public testing::TestWithParam<KeyCase> {};

TEST_P(PhoneticKey, OfOneWord)
{
    EXPECT_EQ(phoneticKey({QString::fromUtf8(GetParam().word)}), QString::fromUtf8(GetParam().key));
}

// Words that sound alike must share a key: "verre" loses its doubled r and final e, "vert" its
// final t, and both give "ver". "as" keeps its s because it has only two letters.
INSTANTIATE_TEST_SUITE_P(
    Words, PhoneticKey,
    testing::ValuesIn(std::vector<KeyCase>{
        {"chat", "ka"}, {"chien", "kien"}, {"photo", "foto"}, {"château", "kato"},
        {"parler", "parl"}, {"nez", "ne"}, {"été", "et"}, {"aller", "al"}, {"deux", "deu"},
        {"verre", "ver"}, {"vert", "ver"}, {"cet", "se"}, {"sept", "sep"},
        // Ligatures and cedilla before decomposition; capitals lower-cased.
        {"Cœur", "seur"}, {"ça", "sa"}, {"Guerre", "ger"},
        // Digits, apostrophes and other scripts carry no sound.
        {"l'an2000", "lan"}, {"Ωmega", "mega"},
        // The final-letter rules need three letters.
        {"as", "as"}, {"le", "le"},
    }),
    [](const auto& info) {
        std::string name;
        // Works on bytes, so each accented letter gives two underscores: "été" becomes "__t__".
        // The cast is needed because std::isalnum is undefined for negative values.
        for (const char* c = info.param.word; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// "parler" loses its ending to give "parl", then "rapid" follows without a separator; joined
// before keying, the "er" would no longer be final.
TEST(PhoneticKey, KeysEachWordAlone)
{
    // Ending rules apply per word; doubled letters across words are not collapsed.
    EXPECT_EQ(phoneticKey({QStringLiteral("parler"), QStringLiteral("rapide")}),
              QStringLiteral("parlrapid"));
    EXPECT_EQ(phoneticKey({}), QString());
}

TEST(SplitWords, SeparatesAtNonWordCharacters)
{
    EXPECT_EQ(splitWords(QStringLiteral("qu'est-ce")),
              (QStringList{QStringLiteral("qu"), QStringLiteral("est"), QStringLiteral("ce")}));
    // The bracketed mark leaves neither a word nor an empty entry.
    EXPECT_EQ(splitWords(QStringLiteral("chat [?] noir")),
              (QStringList{QStringLiteral("chat"), QStringLiteral("noir")}));
    EXPECT_EQ(splitWords(QStringLiteral("mot_composé été")),
              (QStringList{QStringLiteral("mot_composé"), QStringLiteral("été")}));
    EXPECT_TRUE(splitWords(QStringLiteral(" , ; ")).isEmpty());
}

struct SimilarityCase {
    const char* name;
    const char* a;
    const char* b;
    double expected;
};

using case_table::operator<<;

class PhoneticSimilarity : public testing::TestWithParam<SimilarityCase> {};

TEST_P(PhoneticSimilarity, OfPairIsSymmetricAndBounded)
{
    const QString a = QString::fromUtf8(GetParam().a);
    const QString b = QString::fromUtf8(GetParam().b);
    const double ab = phoneticSimilarity(a, b);
    EXPECT_DOUBLE_EQ(ab, GetParam().expected);
    EXPECT_DOUBLE_EQ(phoneticSimilarity(b, a), ab);
    EXPECT_GE(ab, 0.0);
    EXPECT_LE(ab, 1.0);
}

// The score is one minus the edit distance over the longer key: "sep" and "se" differ by 1 in 3.
// Words common to both ends are trimmed first, so "le chat noir" and "le chien noir" compare "ka"
// with "kien", 3 edits in 4, hence 0.25. Digits give empty keys, and two empty keys count as
// equal.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PhoneticSimilarity,
    testing::ValuesIn(std::vector<SimilarityCase>{
        {"both_empty", "", "", 1.0},
        {"one_empty", "abc", "", 0.0},
        {"digits_only", "123", "456", 1.0},
        {"verre_vert", "verre", "vert", 1.0},
        {"hotel_autel", "hôtel", "autel", 1.0},
        {"dix_dis", "Dix", "dis", 1.0},
        {"sept_cet", "sept", "cet", 1.0 - 1.0 / 3.0},
        {"common_ends_trimmed", "le chat noir", "le chien noir", 0.25},
        {"trim_empties_one_side", "il vient", "il ne vient", 0.75},
        {"doubt_mark_is_no_word", "chat", "chat [?]", 1.0},
        {"maison_mais_on", "maison", "mais on", 0.8},
        {"nothing_alike", "photo", "table", 0.0},
        {"case_ignored_in_trimming", "Le chat", "le chien", 0.25},
    }),
    rowName);

} // namespace
