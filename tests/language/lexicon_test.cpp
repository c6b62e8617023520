// Cases of the lexicon file: reading, merging and rewriting, applying, listing the terms.
#include "language/lexicon.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The framework builds a new fixture for each test, so each one starts with its own empty folder
// and no lexicon file.
class LexiconFile : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path() const { return lexiconPath(dir.path()); }

    // Opening for writing only empties an existing file, so the bytes replace the former content.
    // The file is closed, and its buffer flushed, when the local object goes out of scope; the
    // code under test can then read it.
    void write(const QByteArray& bytes)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that cannot be opened reads as empty bytes, the same as an empty file, so a
    // comparison with expected content fails in both cases.
    QByteArray read() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Deletes the folder and its content when the fixture is destroyed, which needs write
    // permission on the folder at that time.
    QTemporaryDir dir;
};

// The literals are cut after some escapes because a hexadecimal escape takes in all the
// hexadecimal digits that follow: without the cut, the "a" of "ant" and the "e" of "es" would
// become part of the byte before them.
const QByteArray header = "# Lexique de Plenora, appris des comptes rendus corrig\xc3\xa9s.\n"
                          "# Une correction par ligne : forme fausse => forme juste. "
                          "Les lignes commen\xc3\xa7" "ant par # sont ignor\xc3\xa9" "es.\n";

TEST(LexiconPath, IsInTheFolder)
{
    EXPECT_EQ(lexiconPath(QStringLiteral("/data/plenora")), QStringLiteral("/data/plenora/lexique.txt"));
}

TEST_F(LexiconFile, MissingFileIsEmpty)
{
    // Nothing has been written yet, so a first start without a lexicon gives an empty list and not
    // a failure.
    EXPECT_TRUE(loadLexicon(path()).isEmpty());
}

TEST_F(LexiconFile, KeepsOnlyValidLines)
{
    // Three of the nine lines survive. The mark and the outer blanks are stripped, and a line
    // splits at its first spaced arrow, so "a => b => c" gives "a" and "b => c". An arrow without
    // spaces, equal sides, an empty left side, and a "#" even after blanks each rule a line out.
    write("\xEF\xBB\xBF"  // byte-order mark
          "  CA => chiffre d'affaires  \r\n"
          "#CA => x\n"
          "CA=>x\n"
          "x => x\n"
          "=> y\n"
          "\n"
          "a => b => c\n"
          "  # indented comment => z\n"
          "\xC3\xA9t\xC3\xA9 => \xC3\xA9t\xC3\xA9s\n");
    const QList<LexiconEntry> entries = loadLexicon(path());
    // Fatal, since the checks below index the list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].wrong, QStringLiteral("CA"));
    EXPECT_EQ(entries[0].right, QStringLiteral("chiffre d'affaires"));
    EXPECT_EQ(entries[1].wrong, QStringLiteral("a"));
    EXPECT_EQ(entries[1].right, QStringLiteral("b => c"));
    EXPECT_EQ(entries[2].wrong, QStringLiteral("été"));
    EXPECT_EQ(entries[2].right, QStringLiteral("étés"));
}

TEST_F(LexiconFile, MergeChangesKnownFormsAndAppendsNewOnes)
{
    // "ordi" stands twice, and both lines must take the new form. The comment and the line without
    // an arrow are not carried over.
    write("# old comment\nordi => ordinateur\nCA => ca\nordi => PC\nignored line\n");
    // A text set beforehand shows that success leaves the error argument alone.
    QString error = QStringLiteral("untouched");
    ASSERT_TRUE(addToLexicon(path(),
                             {{QStringLiteral("ordi"), QStringLiteral("ordinateur portable")},
                              {QStringLiteral("tva"), QStringLiteral("TVA")},
                              {QStringLiteral("tva"), QStringLiteral("T.V.A.")},
                              {QStringLiteral("ca"), QStringLiteral("ça")}},
                             error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    // Known forms keep their place and new ones follow in the order given. Of the two "tva"
    // entries the later wins but yields one line, and "ca" is added beside "CA" because letter
    // case distinguishes forms.
    EXPECT_EQ(read(), header + "ordi => ordinateur portable\nCA => ca\nordi => ordinateur portable\n"
                               "tva => T.V.A.\nca => \xC3\xA7" "a\n");
}

TEST_F(LexiconFile, EmptyMergeWritesOnlyTheHeader)
{
    QString error;
    ASSERT_TRUE(addToLexicon(path(), {}, error));
    // The file did not exist, so even an empty merge creates it; its header lines start with "#"
    // and are skipped on loading.
    EXPECT_EQ(read(), header);
    EXPECT_TRUE(loadLexicon(path()).isEmpty());
}

TEST_F(LexiconFile, InvalidNewEntriesAreWrittenAsPassedAndDroppedOnReading)
{
    QString error;
    ASSERT_TRUE(addToLexicon(path(), {{QStringLiteral("x"), QStringLiteral("x")}, {QString(), QStringLiteral("y")}},
                             error));
    // Validity is judged by the reader alone: the writer puts down equal sides and an empty left
    // side as given.
    EXPECT_EQ(read(), header + "x => x\n => y\n");
    EXPECT_TRUE(loadLexicon(path()).isEmpty());
}

TEST_F(LexiconFile, WriteFailureKeepsTheOldFile)
{
    // The folder "absent" does not exist and is not created on the way, so opening the file for
    // writing fails.
    const QString missingFolder = dir.filePath(QStringLiteral("absent/lexique.txt"));
    QString error;
    EXPECT_FALSE(addToLexicon(missingFolder, {{QStringLiteral("a"), QStringLiteral("b")}}, error));
    EXPECT_EQ(error, QStringLiteral("écriture du lexique impossible : ") + QDir::toNativeSeparators(missingFolder));

    write("a => b\n");
    // Under Unix permissions the folder can still be entered and its files read, but no entry can
    // be created or renamed in it.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool refused = !addToLexicon(path(), {{QStringLiteral("c"), QStringLiteral("d")}}, error);
    // Write permission comes back before the checks, so the temporary folder can be removed
    // whatever they find.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (refused) {  // not when the tests run with privileges that ignore permissions
        EXPECT_EQ(read(), QByteArray("a => b\n"));
    }
}

TEST_F(LexiconFile, FailedReplaceReportsTheError)
{
    // A folder where the file should be: the save file cannot replace it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lexique.txt")));
    QString error;
    EXPECT_FALSE(addToLexicon(path(), {{QStringLiteral("a"), QStringLiteral("b")}}, error));
    EXPECT_EQ(error, QStringLiteral("écriture du lexique impossible : ") + QDir::toNativeSeparators(path()));
    // The failed save must not have removed or replaced what stood at that path.
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

struct ApplyCase {
    const char* name;
    QList<LexiconEntry> entries;
    QString text;
    QString expected;
    int count;
};

using case_table::operator<<;

class ApplyLexicon : public testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyLexicon, ReplacesWholeForms)
{
    // Starts at an impossible count, so the row without entries, which expects 0, shows that the
    // function sets it itself.
    int count = -1;
    EXPECT_EQ(applyLexicon(GetParam().text, GetParam().entries, count), GetParam().expected);
    EXPECT_EQ(count, GetParam().count);
}

// Entries run in list order on the text left by the one before: "ordi" becomes "ordinateur", then
// "ordinateur portable", two in all. In "a a a" the form "a a" fits at 0 and at 2, so 2 are
// counted, but they share the middle letter and only the first is replaced, giving "b a". Dots and
// "\1" are plain characters, not pattern syntax. Underscore and apostrophe end a word; a digit
// does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, ApplyLexicon,
    testing::ValuesIn(std::vector<ApplyCase>{
        {"case_sensitive_whole_form", {{"CA", "chiffre d'affaires"}}, "le CA, la CAF et le ca",
         "le chiffre d'affaires, la CAF et le ca", 1},
        {"special_characters_literal", {{"T.V.A.", "TVA"}}, "la T.V.A. due, TxVxAx", "la TVA due, TxVxAx", 1},
        {"entries_chain", {{"ordi", "ordinateur"}, {"ordinateur", "ordinateur portable"}}, "mon ordi",
         "mon ordinateur portable", 2},
        {"backslash_digit_literal", {{"x", "a\\1b"}}, "x y", "a\\1b y", 1},
        {"overlapping_counted_replaced_once", {{"a a", "b"}}, "a a a", "b a", 2},
        {"accented_letters_are_letters", {{"ete", "été"}}, "ete, fêtete, éete", "été, fêtete, éete", 1},
        {"underscore_and_apostrophe_are_boundaries", {{"ca", "ça"}}, "x_ca l'ca ca2", "x_ça l'ça ca2", 2},
        {"letters_outside_the_basic_plane", {{"ete", "été"}}, "\U0001D4A5ete ete\U0001D7D9 ete\U0001F600",
         "\U0001D4A5ete ete\U0001D7D9 été\U0001F600", 1},
        {"no_entry", {}, "texte", "texte", 0},
    }),
    rowName);

TEST(LexiconTerms, DistinctRightFormsInOrder)
{
    // "X" keeps the place of its first entry and "x" counts as another term. The expected list is
    // in parentheses because the macro would otherwise split it at its commas.
    EXPECT_EQ(lexiconTerms({{"a", "X"}, {"b", "Y"}, {"c", "X"}, {"d", "x"}}),
              (QStringList{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("x")}));
}

} // namespace
