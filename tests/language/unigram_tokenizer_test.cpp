// Cases of the Unigram tokenizer: loading the vocabulary file and segmenting words.
#include "language/unigram_tokenizer.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Ids = QList<int64_t>;

// The mark U+2581 stands for the start of a word in SentencePiece vocabularies. encode puts it
// before the word when its second argument is true.
const QString mark = QString(QChar(0x2581));

// Gives each test its own temporary folder, which QTemporaryDir removes when the fixture is
// destroyed. Vocabularies are written there as real files because load takes a path.
class TokenizerFile : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes into an
    // invalid folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the bytes to a file of the temporary folder and returns its path.
    QString write(const QByteArray& bytes)
    {
        // The counter gives each file a new name, so a test can write several vocabularies without
        // overwriting the earlier ones.
        const QString path = dir.filePath(QStringLiteral("tokenizer%1.json").arg(++files));
        QFile file(path);
        // An ASSERT macro returns without a value and does not compile in a function that returns
        // a string, hence EXPECT. The same holds in loaded().
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes reach the disk at the latest when the QFile is destroyed on return, before the
        // caller gives the path to load.
        file.write(bytes);
        return path;
    }

    // A Unigram tokenizer file with the given pieces and scores and extra root members.
    QString writeVocab(const QList<QPair<QString, double>>& pieces, const QJsonObject& extraModel = {},
                       const QJsonArray& added = {})
    {
        QJsonArray vocab;
        // The position in the list becomes the id of the piece, so the order of the pieces in a
        // test fixes the ids it expects.
        for (const auto& piece : pieces)
            vocab.append(QJsonArray{piece.first, piece.second});
        // The extra members go in first, so the "type" and "vocab" inserted afterwards replace any
        // of the same name.
        QJsonObject model = extraModel;
        model.insert(QStringLiteral("type"), QStringLiteral("Unigram"));
        model.insert(QStringLiteral("vocab"), vocab);
        QJsonObject root{{QStringLiteral("model"), model}};
        if (!added.isEmpty())
            root.insert(QStringLiteral("added_tokens"), added);
        return write(QJsonDocument(root).toJson());
    }

    // Loads a vocabulary that must be accepted.
    UnigramTokenizer loaded(const QString& path)
    {
        UnigramTokenizer tokenizer;
        QString error;
        EXPECT_TRUE(tokenizer.load(path, error)) << error.toStdString();
        return tokenizer;
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(TokenizerFile, RefusesWhatIsNoUnigramVocabulary)
{
    const QList<QPair<const char*, QByteArray>> cases = {
        {"bpe", R"({"model": {"type": "BPE", "vocab": [["a", -1.0]]}})"},
        {"lower_case_type", R"({"model": {"type": "unigram", "vocab": [["a", -1.0]]}})"},
        {"empty_vocab", R"({"model": {"type": "Unigram", "vocab": []}})"},
        {"vocab_not_array", R"({"model": {"type": "Unigram", "vocab": {"a": 1}}})"},
        {"no_model", R"({"type": "Unigram"})"},
        {"not_json", "Unigram"},
    };
    for (const auto& c : cases) {
        UnigramTokenizer tokenizer;
        QString ok;
        // A good vocabulary is loaded first. Only then do the checks below show that a refused
        // file empties tables that were filled, and not ones that were empty from the start.
        ASSERT_TRUE(tokenizer.load(writeVocab({{QStringLiteral("a"), -1.0}}), ok));
        const QString path = write(c.second);
        QString error;
        EXPECT_FALSE(tokenizer.load(path, error)) << c.first;
        EXPECT_EQ(error, QStringLiteral("vocabulaire du modèle de détection illisible : ") + path) << c.first;
        // The tables are emptied, the other fields keep their values.
        EXPECT_TRUE(tokenizer.pieceIds.isEmpty()) << c.first;
        EXPECT_TRUE(tokenizer.scores.isEmpty()) << c.first;
        // The unknown score is 10 below the lowest piece score, here -1 - 10 = -11. It comes from
        // the good vocabulary and survives the refused one.
        EXPECT_DOUBLE_EQ(tokenizer.unkScore, -11.0) << c.first;
        // With no pieces left, each of the two code units gives the unknown id, which is still the
        // default 3.
        EXPECT_EQ(tokenizer.encode(QStringLiteral("ab"), false), (Ids{3, 3})) << c.first;
    }
    UnigramTokenizer tokenizer;
    QString error;
    // A path without a file is refused with the same message as unreadable content.
    const QString missing = dir.filePath(QStringLiteral("absent.json"));
    EXPECT_FALSE(tokenizer.load(missing, error));
    EXPECT_EQ(error, QStringLiteral("vocabulaire du modèle de détection illisible : ") + missing);
}

// These defaults matter after loading too: a file that does not set a special id leaves the
// current value in place.
TEST(UnigramTokenizer, DefaultsBeforeLoading)
{
    const UnigramTokenizer tokenizer;
    EXPECT_EQ(tokenizer.unkId, 3);
    EXPECT_EQ(tokenizer.bosId, 5);
    EXPECT_EQ(tokenizer.eosId, 6);
    EXPECT_EQ(tokenizer.maxPieceLength, 1);
    EXPECT_DOUBLE_EQ(tokenizer.unkScore, -100.0);
    // With an empty table every code unit is unknown.
    EXPECT_EQ(tokenizer.encode(QStringLiteral("é"), true), (Ids{3, 3}));
}

TEST_F(TokenizerFile, LoadsTablesAndSpecialIds)
{
    // The vocabulary lists "a" twice and the added tokens list "<s>" twice. The later entry wins
    // in both, so "<s>" ends with id 5 and not 0, and the entry that is not an object is passed
    // over.
    UnigramTokenizer tokenizer = loaded(writeVocab(
        {{QStringLiteral("<unk>"), 0.0}, {QStringLiteral("a"), -14.0}, {mark + QStringLiteral("bonjour"), -1.0},
         {QStringLiteral("a"), -2.5}, {QStringLiteral("x"), -3.0}},
        {{QStringLiteral("unk_id"), 0}},
        QJsonArray{QJsonObject{{QStringLiteral("content"), QStringLiteral("<s>")}, {QStringLiteral("id"), 0}},
                   QJsonObject{{QStringLiteral("content"), QStringLiteral("<s>")}, {QStringLiteral("id"), 5}},
                   QJsonObject{{QStringLiteral("content"), QStringLiteral("</s>")}},
                   QStringLiteral("not an object")}));
    EXPECT_EQ(tokenizer.scores, (QList<double>{0.0, -14.0, -1.0, -2.5, -3.0}));
    EXPECT_EQ(tokenizer.pieceIds.value(QStringLiteral("a")), 3);  // a piece listed twice: its second index
    // The longest piece is the mark plus "bonjour": 1 + 7 = 8 code units.
    EXPECT_EQ(tokenizer.maxPieceLength, 8);
    // The lowest score is the -14 of the first "a", which counts although pieceIds points to the
    // second one: -14 - 10 = -24.
    EXPECT_DOUBLE_EQ(tokenizer.unkScore, -24.0);
    EXPECT_EQ(tokenizer.unkId, 0);
    EXPECT_EQ(tokenizer.bosId, 5);
    EXPECT_EQ(tokenizer.eosId, 0);  // "</s>" without "id"
}

TEST_F(TokenizerFile, MissingOptionalMembersKeepCurrentValues)
{
    UnigramTokenizer tokenizer;
    // A value that differs from the default shows that the field is left alone, not reset. The
    // "unk_id" in the file is a string, so it is not taken.
    tokenizer.unkId = 42;
    QString error;
    ASSERT_TRUE(tokenizer.load(write(R"({"model": {"type": "Unigram", "unk_id": "7",
        "vocab": [["ab", 1.5], "broken", [3, "x"]]}})"), error));
    EXPECT_EQ(tokenizer.unkId, 42);
    EXPECT_EQ(tokenizer.bosId, 5);
    EXPECT_EQ(tokenizer.eosId, 6);
    EXPECT_DOUBLE_EQ(tokenizer.unkScore, -10.0);  // no negative score
    // Malformed entries keep their place with a score of 0, so the ids of other pieces would not
    // shift.
    EXPECT_EQ(tokenizer.scores, (QList<double>{1.5, 0.0, 0.0}));
    EXPECT_EQ(tokenizer.pieceIds.value(QString()), 2);  // malformed entries give the empty piece

    // maxPieceLength is only ever raised.
    ASSERT_TRUE(tokenizer.load(writeVocab({{QStringLiteral("a"), -1.0}}), error));
    EXPECT_EQ(tokenizer.maxPieceLength, 2);
}

struct EncodeCase {
    const char* name;
    QString word;
    bool addPrefix;
    Ids ids;
};

using case_table::operator<<;

// TokenizerFile already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class Encode : public TokenizerFile, public testing::WithParamInterface<EncodeCase> {};

TEST_P(Encode, SegmentsByBestScore)
{
    // Ids: 0 <unk>, 1 ▁le, 2 ▁, 3 le, 4 a, 5 b, 6 ab, 7 fi, 8 e, 9 s, 10 ▁es
    const UnigramTokenizer tokenizer = loaded(writeVocab(
        {{QStringLiteral("<unk>"), 0.0}, {mark + QStringLiteral("le"), -2.0}, {mark, -3.0},
         {QStringLiteral("le"), -1.5}, {QStringLiteral("a"), -1.0}, {QStringLiteral("b"), -1.0},
         {QStringLiteral("ab"), -2.0}, {QStringLiteral("fi"), -1.0}, {QStringLiteral("e"), -4.0},
         {QStringLiteral("s"), -4.0}, {mark + QStringLiteral("es"), -6.0}},
        {{QStringLiteral("unk_id"), 0}}));
    EXPECT_EQ(tokenizer.encode(GetParam().word, GetParam().addPrefix), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Words, Encode,
    testing::ValuesIn(std::vector<EncodeCase>{
        {"whole_piece_beats_split", QStringLiteral("le"), true, {1}},
        {"without_prefix", QStringLiteral("le"), false, {3}},
        {"equal_totals_keep_shorter_last_piece", QStringLiteral("ab"), false, {4, 5}},
        {"empty_word", QString(), false, {}},
        {"empty_word_with_prefix", QString(), true, {2}},
        {"ligature_normalised", QStringLiteral("\uFB01"), false, {7}},
        {"unknown_character_in_place", QStringLiteral("a\u00E9b"), false, {4, 0, 5}},
        {"unknown_outside_basic_plane_is_two_units", QString::fromUtf8("\xF0\x9F\x98\x80"), false, {0, 0}},
        {"long_piece_when_better", QStringLiteral("es"), true, {10}},
        {"several_short_pieces", QStringLiteral("ees"), true, {2, 8, 8, 9}},
    }),
    rowName);

// Without "unk_id" in the file the unknown id stays 3, although this vocabulary has only one
// piece. The mark gets that id and does not disturb the "a" after it, which is id 0.
TEST_F(TokenizerFile, PrefixMarkWithoutPieceIsUnknown)
{
    const UnigramTokenizer tokenizer = loaded(writeVocab({{QStringLiteral("a"), -1.0}}));
    EXPECT_EQ(tokenizer.encode(QString(), true), (Ids{3}));
    EXPECT_EQ(tokenizer.encode(QStringLiteral("a"), true), (Ids{3, 0}));
}

} // namespace
