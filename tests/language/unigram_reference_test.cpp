// Our Unigram tokenizer against llama.cpp's on the same SentencePiece vocabulary.
//
// The fixtures are made at build time by tools/vocab from the installed vocabulary-only GGUF
// of nomic-bert-moe (a SentencePiece Unigram vocabulary): its tokenizer.json, and the ids
// that llama.cpp's tokenizer gives for every word of data/french_words.txt.
#include "language/unigram_tokenizer.h"

#include "support/qt_printers.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Ids = QList<int64_t>;

struct Reference {
    QString word;
    Ids ids;
};

// Reads one reference per line: the word, a tab, then the ids separated by spaces. A line "mot\t10
// 275" gives the word "mot" and the ids 10 and 275.
QList<Reference> readReference(const QString& path)
{
    QList<Reference> references;
    QFile file(path);
    // A file that cannot be opened gives an empty list and no failure here. The minimum size
    // asserted in FrenchWordsGiveLlamaIds is what reports it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return references;
    while (!file.atEnd()) {
        // readLine keeps the line feed, and chopped(1) removes it so that it does not end up in
        // the last id. The last line must end with a line feed too, or its final character is cut.
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        Reference reference{line.left(tab), {}};
        // Empty parts are skipped because toLongLong turns an empty string into 0, which would
        // look like a real id.
        for (const QString& id : line.mid(tab + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            reference.ids.append(id.toLongLong());
        references.append(reference);
    }
    return references;
}

// Where llama.cpp's tokenizer and ours differ by design: our ids and the reason.
struct Difference {
    Ids ours;
    const char* reason;
};

// The table is built on the first call and then shared by reference. The iterators from constFind
// and constEnd must belong to the same container to be comparable, so this must not return a fresh
// copy on each call.
const QHash<QString, Difference>& differences()
{
    static const QHash<QString, Difference> table = {
        {QStringLiteral("a\uA66E\uA66Eb"),
         {{10, 3, 3, 275},
          "each code unit that no piece covers is one unknown id; llama.cpp merges a run of unknown "
          "characters into one"}},
        {QString::fromUtf8("\xF0\x93\x80\x80"),
         {{6, 3, 3},
          "a character outside the Basic Multilingual Plane is two code units, so two unknown ids; "
          "llama.cpp gives one per character"}},
    };
    return table;
}

// The vocabulary has more than 200000 pieces, so it is loaded once for the whole suite into static
// members. The tests only read them, and a test that changed the tokenizer would affect those that
// run after it.
class NomicVocabulary : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        // The outcome is kept in a flag, and the tests that need the tokenizer assert it before
        // they use it.
        loaded = tokenizer.load(QStringLiteral(REFERENCE_TOKENIZER_JSON), error);
        references = readReference(QStringLiteral(REFERENCE_IDS));
    }

    static UnigramTokenizer tokenizer;
    static bool loaded;
    static QList<Reference> references;
};

UnigramTokenizer NomicVocabulary::tokenizer;
bool NomicVocabulary::loaded = false;
QList<Reference> NomicVocabulary::references;

TEST_F(NomicVocabulary, LoadsWithItsSpecialIds)
{
    ASSERT_TRUE(loaded);
    EXPECT_GT(tokenizer.scores.size(), 200000);
    // The expected ids are looked up in the loaded piece table, so the test holds for whatever
    // positions the special pieces have in the vocabulary.
    EXPECT_EQ(tokenizer.bosId, tokenizer.pieceIds.value(QStringLiteral("<s>")));
    EXPECT_EQ(tokenizer.eosId, tokenizer.pieceIds.value(QStringLiteral("</s>")));
    EXPECT_EQ(tokenizer.unkId, tokenizer.pieceIds.value(QStringLiteral("<unk>")));
}

TEST_F(NomicVocabulary, FrenchWordsGiveLlamaIds)
{
    ASSERT_TRUE(loaded);
    // The loop below would pass without checking anything if the list were empty, so a minimum
    // number of words is required first.
    ASSERT_GE(references.size(), 40);
    for (const Reference& reference : references) {
        const Ids ours = tokenizer.encode(reference.word, true);
        const auto difference = differences().constFind(reference.word);
        if (difference == differences().constEnd()) {
            // A word without an entry in differences() must match the reference id for id,
            // including the prefix mark that encode adds here.
            EXPECT_EQ(ours, reference.ids) << reference.word.toStdString();
        } else {
            EXPECT_EQ(ours, difference->ours) << reference.word.toStdString() << ": " << difference->reason;
            // A listed word must also still differ from the reference. Once both tokenizers agree,
            // this fails, so an outdated entry cannot stay in the table unnoticed.
            EXPECT_NE(ours, reference.ids) << reference.word.toStdString() << " no longer differs";
        }
    }
}

// FrenchWordsGiveLlamaIds looks entries up by the words of the reference file, so an entry for a
// word outside that file would never be compared. This test makes such an entry fail.
TEST_F(NomicVocabulary, EveryDifferenceIsAmongTheWords)
{
    QStringList words;
    for (const Reference& reference : references)
        words.append(reference.word);
    for (auto it = differences().constBegin(); it != differences().constEnd(); ++it)
        EXPECT_TRUE(words.contains(it.key())) << it.key().toStdString();
}

} // namespace
