// Learning lexicon proposals from a corrected report: paragraph and word alignment, the
// judging of each changed stretch, and the documents found and read on disk.
#include "desktop/lexicon_learning.h"

#include "support/case_table.h"
#include "support/qt_printers.h"
#include "tools/documents/word_fixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct DiffCase {
    const char* name;
    QStringList oldParagraphs;
    QStringList newParagraphs;
    QList<QPair<QString, QString>> expected;   // wrong, right
};

class DiffCorrectionsTest : public ::testing::TestWithParam<DiffCase> {};

// Reduces each entry to its wrong and right forms so that the whole result can be compared at
// once, in order. A row with an empty expected list therefore also proves that nothing was
// proposed.
TEST_P(DiffCorrectionsTest, ProposesShortAnchoredChanges)
{
    const QList<LexiconEntry> entries = diffCorrections(GetParam().oldParagraphs, GetParam().newParagraphs);
    QList<QPair<QString, QString>> found;
    for (const LexiconEntry& entry : entries)
        found.append({entry.wrong, entry.right});
    EXPECT_EQ(found, GetParam().expected);
}

// A lone short word is widened with its neighbour: "oui" to "non" becomes "dit oui" to "dit non".
// An insertion needs an unchanged word on both sides, so "bien" is learned inside "est voté" but
// not a word added at either end. A longer word stands alone if both forms sound alike, as
// "réunions" and "réunion" do, and is dropped otherwise. In the row with two changed paragraphs,
// "dit oui" would also lead to "dit si", but the first pair stays.
INSTANTIATE_TEST_SUITE_P(
    Stretches, DiffCorrectionsTest,
    ::testing::Values(
        DiffCase{"short_at_the_end_is_widened_backwards", {"Le chef a dit oui"}, {"Le chef a dit non"},
                 {{"dit oui", "dit non"}}},
        DiffCase{"long_enough_word_is_kept_alone_when_it_sounds_alike", {"les réunions du lundi"},
                 {"les réunion du lundi"}, {{"réunions", "réunion"}}},
        DiffCase{"five_words_for_one_never", {"nous avons vu le petit chat noir hier soir"},
                 {"nous avons vu Minou hier soir"}, {}},
        DiffCase{"word_added_at_the_start_never", {"le budget est voté"}, {"enfin le budget est voté"}, {}},
        DiffCase{"word_added_at_the_end_never", {"le budget est voté"}, {"le budget est voté hier"}, {}},
        DiffCase{"word_added_between_unchanged_words", {"le budget est voté ce soir"},
                 {"le budget est bien voté ce soir"}, {{"est voté", "est bien voté"}}},
        DiffCase{"rewritten_paragraph_is_not_compared", {"alpha beta gamma delta"}, {"un deux trois quatre"}, {}},
        DiffCase{"punctuation_only_teaches_nothing", {"Bonjour, à tous !"}, {"Bonjour à tous."}, {}},
        DiffCase{"first_pair_for_a_wrong_form_wins",
                 {"le chef a dit oui", "la cheffe a dit oui"}, {"le chef a dit non", "la cheffe a dit si"},
                 {{"dit oui", "dit non"}}},
        DiffCase{"sounding_different_long_words_are_not_kept", {"les participants du lundi"},
                 {"les actionnaires du lundi"}, {}},
        DiffCase{"unpartnered_paragraphs_are_skipped",
                 {"introduction sans rapport", "le conseil a voté le projet de loi"},
                 {"le conseil a voté le projet de lois"}, {{"de loi", "de lois"}}}),
    rowName);

TEST(ParagraphWordsTest, CutsAtSpacesAndTrimsPunctuation)
{
    // Punctuation is trimmed only at the ends of a word: the hyphen and the apostrophe inside
    // stay, the brackets and dots around the number go. A piece made of punctuation alone, such as
    // the colon, gives no word.
    EXPECT_EQ(paragraphWords("  « Bonjour », dit-il : l'équipe\t(2026)... "),
              QStringList({"Bonjour", "dit-il", "l'équipe", "2026"}));
    EXPECT_TRUE(paragraphWords(" ... — ").isEmpty());
}

TEST(ParagraphsSimilarTest, HalfOfTheLargerSetOfDistinctWords)
{
    const QList<QStringList> old = {{"a", "b", "c", "d"}, {}};
    const QList<QStringList> fresh = {{"a", "b", "x", "y"}, {"a", "x", "y", "z"}, {}};
    // The first pair shares a and b, 2 of 4 words, and exactly half is enough. The next one shares
    // only a, 1 of 4, and falls short.
    EXPECT_TRUE(paragraphsSimilar(old, fresh, 0, 0));
    EXPECT_FALSE(paragraphsSimilar(old, fresh, 0, 1));
    EXPECT_FALSE(paragraphsSimilar(old, fresh, 1, 2)) << "two empty paragraphs are not similar";
}

class ReportFilesTest : public ::testing::Test {
protected:
    QString writeReport(const QString& path, const QStringList& paragraphs)
    {
        // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(writeParagraphDocument(path, paragraphs));
        return path;
    }
    // Each test gets its own fixture object, hence a fresh folder that is deleted with it.
    QTemporaryDir dir;
};

TEST_F(ReportFilesTest, GeneratedReportIsFoundByTheReferenceInTheName)
{
    const QString generated =
        writeReport(dir.filePath("20261125_212858/20261125_212858_compte_rendu.docx"), {"Le chef a dit oui"});
    // Nothing is written under this other folder: the reference is taken from the name alone, and
    // the words added after it do not matter.
    EXPECT_EQ(findGeneratedReport("/ailleurs/20261125_212858_compte_rendu (corrigé).docx", dir.path()), generated);
    EXPECT_EQ(findGeneratedReport("/ailleurs/notes.docx", dir.path()), "");
    // The reference differs in its last digit only, and a near match must not be taken.
    EXPECT_EQ(findGeneratedReport("/ailleurs/20261125_212859_compte_rendu.docx", dir.path()), "");
    EXPECT_EQ(findGeneratedReport("/20261125_212858/notes.docx", dir.path()), "") << "only the file name counts";
}

TEST_F(ReportFilesTest, CorrectedCopyYieldsItsProposals)
{
    // The first paragraph is the same in both documents and must add nothing, so a single proposal
    // is expected.
    const QString generated = writeReport(dir.filePath("a.docx"), {"Compte rendu", "Le chef a dit oui"});
    const QString corrected = writeReport(dir.filePath("b.docx"), {"Compte rendu", "Le chef a dit non"});
    QList<LexiconEntry> entries;
    QString error;
    ASSERT_TRUE(extractCorrections(generated, corrected, entries, error)) << error.toStdString();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].wrong, "dit oui");
    EXPECT_EQ(entries[0].right, "dit non");

    // The list still holds the proposal from the first call, so finding it empty shows that each
    // call starts it afresh.
    ASSERT_TRUE(extractCorrections(generated, generated, entries, error));
    EXPECT_TRUE(entries.isEmpty()) << "identical documents teach nothing";

    // Puts an entry in the list so that the failing call has something to clear: old proposals
    // must not survive an error.
    entries.append(LexiconEntry{"x", "y"});
    EXPECT_FALSE(extractCorrections(generated, dir.filePath("absent.docx"), entries, error));
    EXPECT_EQ(error, "modèle .docx illisible : " + dir.filePath("absent.docx"));
    EXPECT_TRUE(entries.isEmpty());
}

} // namespace
