// Report content: dates, builders, speaker renaming and the Word template values.
#include "documents/report_content.h"

#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// Checks the values a report is made of before any file is written: titles, banners and dates from
// the two builders, paragraphs after renaming, and the lists handed to a template. A test passes a
// header to a builder, fills the summary or the note by hand where it needs one, and then reads
// the ReportContent or the TemplateFields derived from it. The tests share no state. By default
// the header has no participants and is not in raw mode.
MeetingHeader header(const QString& reference, const QString& participants = QString(),
                     bool rawMode = false)
{
    return MeetingHeader{reference, QStringLiteral("Réunion"), participants, rawMode};
}

struct DateCase {
    const char* name;
    const char* reference;
    const char* expected;
};

using case_table::operator<<;

class DisplayDateTest : public ::testing::TestWithParam<DateCase> {};

// The same date is followed through three stages: displayDate itself, the content's dateText and
// the template's "date" value.
TEST_P(DisplayDateTest, FormatsOrKeepsReference)
{
    const DateCase& c = GetParam();
    const QString reference = QString::fromUtf8(c.reference);
    EXPECT_EQ(displayDate(reference), QString::fromUtf8(c.expected));
    const ReportContent content = buildFinalReportContent(header(reference), {});
    EXPECT_EQ(content.dateText, QString::fromUtf8(c.expected));
    // The template value is a list of one string even for the empty reference, not an empty list.
    EXPECT_EQ(buildTemplateFields(content).values.value(QStringLiteral("date")),
              QStringList{QString::fromUtf8(c.expected)});
}

// A reference that parses loses its seconds: 143005 shows as 14:30. One of another form is kept as
// it stands, and so is one of the right form that names no real day, such as 31 February.
INSTANTIATE_TEST_SUITE_P(
    References, DisplayDateTest,
    ::testing::Values(DateCase{"meeting_reference", "20250312_143005", "12/03/2025 à 14:30"},
                      DateCase{"other_form", "20250312-1430", "20250312-1430"},
                      DateCase{"empty", "", ""},
                      DateCase{"impossible_day", "20250231_100000", "20250231_100000"}),
    rowName);

TEST(ReportContentTest, BuildersSetTitlesSubtitlesAndBanners)
{
    const QStringList paragraphs = {QStringLiteral("Intervenant 1 : bonjour")};
    // The blanks around the participants must go, while the one after the comma stays.
    const ReportContent raw = buildRawReportContent(header("20250312_143005", "  Anne, Luc  ", true),
                                                    paragraphs);
    EXPECT_EQ(raw.title, QStringLiteral("Texte brut de la réunion"));
    EXPECT_EQ(raw.subtitle, QStringLiteral("Transcription automatique, non relue et non corrigée."));
    EXPECT_EQ(raw.banner, QStringLiteral("Texte brut \u2014 à relire avant diffusion"));
    EXPECT_EQ(raw.participants, QStringLiteral("Anne, Luc"));
    EXPECT_EQ(raw.label, QStringLiteral("Réunion"));
    EXPECT_EQ(raw.reference, QStringLiteral("20250312_143005"));
    EXPECT_EQ(raw.paragraphs, paragraphs);
    EXPECT_FALSE(raw.hasSynthesis);
    EXPECT_TRUE(raw.note.isEmpty());

    // For a final report raw mode changes the subtitle only; title and banner stay those of a
    // report, unlike buildRawReportContent's.
    const ReportContent finalRaw = buildFinalReportContent(header("20250312_143005", {}, true), {});
    EXPECT_EQ(finalRaw.title, QStringLiteral("Compte rendu de réunion"));
    EXPECT_EQ(finalRaw.subtitle, QStringLiteral("Texte brut de la transcription, sans relecture "
                                                "par une IA : il peut contenir des erreurs."));
    EXPECT_EQ(finalRaw.banner, QStringLiteral("À relire avant diffusion"));

    const ReportContent finalAi = buildFinalReportContent(header("20250312_143005"), {});
    EXPECT_EQ(finalAi.subtitle, QStringLiteral("Synthèse rédigée et texte corrigé automatiquement "
                                               "à partir de la transcription."));
}

TEST(ReportContentTest, RenameSpeakersChainsPairsAndNeedsExactPrefix)
{
    ReportContent content = buildFinalReportContent(
        header("20250312_143005"),
        {QStringLiteral("Intervenant 1 : bonjour"), QStringLiteral("Intervenant 10 : bonjour"),
         QStringLiteral("intervenant 1 : bonjour"), QStringLiteral("Intervenant 3 : salut"),
         QStringLiteral("Intervenant 3 a dit Intervenant 3 :")});
    // The pairs apply in list order, each to the result of the one before: "Intervenant 1 :
    // bonjour" becomes "Intervenant 3 : bonjour" and then "la présidente : bonjour". Swapping the
    // pairs would leave that paragraph at "Intervenant 3".
    content.summary.speakerNames = {{QStringLiteral("Intervenant 1"), QStringLiteral("Intervenant 3")},
                                    {QStringLiteral("Intervenant 3"), QStringLiteral("la présidente")}};
    renameSpeakers(content);
    // Paragraphs 2, 3 and 5 stay unchanged: "Intervenant 10" is not "Intervenant 1", case counts,
    // and a name is replaced only when the colon follows it at the start of the paragraph.
    EXPECT_EQ(content.paragraphs,
              (QStringList{QStringLiteral("la présidente : bonjour"),
                           QStringLiteral("Intervenant 10 : bonjour"),
                           QStringLiteral("intervenant 1 : bonjour"),
                           QStringLiteral("la présidente : salut"),
                           QStringLiteral("Intervenant 3 a dit Intervenant 3 :")}));
}

TEST(ReportContentTest, TemplateFieldsDefaults)
{
    ReportContent content = buildFinalReportContent(header("20250312_143005"), {});
    TemplateFields fields = buildTemplateFields(content);
    EXPECT_EQ(fields.values.value("participants"), QStringList{"Non précisées"});
    EXPECT_EQ(fields.values.value("resume"), QStringList{"\u2014"});
    EXPECT_EQ(fields.values.value("decisions"), QStringList{"Aucune décision relevée."});
    EXPECT_EQ(fields.values.value("points_en_suspens"), QStringList{"Aucun point en suspens."});
    // value() gives an empty list for a missing key too, so contains is needed to show that
    // "texte" is there. It is the one text value that gets no default.
    EXPECT_TRUE(fields.values.contains("texte"));
    EXPECT_TRUE(fields.values.value("texte").isEmpty());
    EXPECT_TRUE(fields.actions.isEmpty());
    // The five keys above and "date"; the actions are kept apart from the values.
    EXPECT_EQ(fields.values.size(), 6);

    // With no overview, the note takes the place of the dash.
    content.note = QStringLiteral("Synthèse indisponible : l'IA n'est pas réglée.");
    EXPECT_EQ(buildTemplateFields(content).values.value("resume"), QStringList{content.note});
}

TEST(ReportContentTest, TemplateFieldsFromSummary)
{
    ReportContent content = buildFinalReportContent(
        header("20250312_143005", "Anne"), {QStringLiteral("Premier."), QStringLiteral("Second.")});
    ReportSummary& summary = content.summary;
    // The blank line and the final line break give no entries, but the blank after "Ligne deux" is
    // kept.
    summary.overview = QStringLiteral("Ligne un\n\nLigne deux \n");
    summary.decisions = {QStringLiteral("Budget voté")};
    summary.actions = {{QStringLiteral("Anne"), QStringLiteral("Envoyer"), QString()},
                       {QString(), QStringLiteral("Relire"), QStringLiteral("lundi")}};
    // An empty value becomes a dash, and of two fields with the same name the later one stays.
    summary.fieldValues = {{QStringLiteral("lieu"), QString()},
                           {QStringLiteral("projet"), QStringLiteral("Alpha")},
                           {QStringLiteral("projet"), QStringLiteral("Bêta")},
                           {QStringLiteral("date"), QStringLiteral("demain")}};
    const TemplateFields fields = buildTemplateFields(content);
    EXPECT_EQ(fields.values.value("resume"), (QStringList{"Ligne un", "Ligne deux "}));
    EXPECT_EQ(fields.values.value("decisions"), QStringList{"Budget voté"});
    EXPECT_EQ(fields.values.value("participants"), QStringList{"Anne"});
    EXPECT_EQ(fields.values.value("texte"), (QStringList{"Premier.", "Second."}));
    EXPECT_EQ(fields.values.value("lieu"), QStringList{"\u2014"});
    EXPECT_EQ(fields.values.value("projet"), QStringList{"Bêta"});
    EXPECT_EQ(fields.values.value("date"), QStringList{"demain"});  // a free field wins
    ASSERT_EQ(fields.actions.size(), 2);
    // A missing person stays empty in an action; the dash is for field values.
    EXPECT_EQ(fields.actions.at(1).who, QString());
    EXPECT_EQ(fields.actions.at(1).due, QStringLiteral("lundi"));
}

TEST(ReportContentTest, ListOrDefaultKeepsAnyNonEmptyList)
{
    // Only a list without entries gets the default. A list holding one empty string counts as
    // filled and comes back unchanged.
    EXPECT_EQ(listOrDefault({}, "x"), QStringList{"x"});
    EXPECT_EQ(listOrDefault({QString()}, "x"), QStringList{QString()});
}

} // namespace
