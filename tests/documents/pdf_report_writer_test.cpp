// PDF report writer, checked with poppler's pdfinfo and pdftotext.
#include "documents/pdf_report_writer.h"

#include "support/qt_printers.h"
#include "tool_runner.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Renders reports to PDF files and reads them back with external tools, so the checks see the
// text, metadata, page count and file mode a reader would get. The usual path runs from a content
// builder through renderReportPdf to a file in the fixture's directory, then through pdfInfoField,
// pdfPageText or pdfText back to strings. Page text is folded before it is compared. Rendering has
// to succeed before a file is read, so its result is asserted first. The formatting helpers are
// tested last, on values alone.
const QString kReference = QStringLiteral("20250312_143005");

// pdftotext may break lines anywhere; compare with white space folded.
QString folded(const QString& text)
{
    // simplified() trims both ends and turns each run of white space, line breaks included, into
    // one space: "Prévenir la\nmairie" then matches "Prévenir la mairie".
    return text.simplified();
}

// Paragraphs are numbered from 0 and the speakers cycle through 1 to 3. With 60 paragraphs the
// last has i = 59, so it begins "Intervenant 3" and holds "proposition numéro 59", the text looked
// for on the last page.
QStringList longText(int paragraphs)
{
    QStringList list;
    for (int i = 0; i < paragraphs; ++i)
        list << QStringLiteral("Intervenant %1 : le comité a étudié la proposition numéro %2, "
                               "puis a décidé de reporter l'examen détaillé à la prochaine "
                               "séance afin que chacun puisse relire les pièces.")
                    .arg(i % 3 + 1)
                    .arg(i);
    return list;
}

// A final report with an entry in each section and some gaps: one action has no due date, another
// no person, and one field no value. EmptySectionsAreLeftOut starts from it and clears lists, so a
// change here touches several tests.
ReportContent synthesisContent()
{
    // The false is the raw mode flag; it selects the "corrigé automatiquement" subtitle and the
    // "corrigé" annex heading.
    ReportContent content = buildFinalReportContent(
        MeetingHeader{kReference, QStringLiteral("Réunion"), QStringLiteral(" Anne Lévêque, Éric "), false},
        {QStringLiteral("Anne : ouverture de la séance à quatorze heures trente.")});
    content.hasSynthesis = true;
    ReportSummary& summary = content.summary;
    summary.overview = QStringLiteral("Le budget a été présenté.\nLes élèves sont satisfaits.");
    summary.decisions = {QStringLiteral("Achat d'un vidéoprojecteur")};
    summary.actions = {{QStringLiteral("Anne"), QStringLiteral("Commander le matériel"), QStringLiteral("vendredi")},
                       {QStringLiteral("Éric"), QStringLiteral("Prévenir la mairie"), QString()},
                       {QString(), QStringLiteral("Réserver la salle"), QStringLiteral("juin")}};
    summary.openPoints = {QStringLiteral("Horaires de la cantine")};
    // Field names become headings on the page: "ordre_du_jour" is expected as "Ordre du jour",
    // underscores turned to spaces and the first letter raised.
    summary.fieldValues = {{QStringLiteral("lieu_de_reunion"), QString()},
                           {QStringLiteral("ordre_du_jour"), QStringLiteral("Budget")}};
    return content;
}

class PdfReportWriterTest : public ::testing::Test {
protected:
    // Only joins the directory and the name. Nothing is created, which UnwritablePathFails relies
    // on for its missing subdirectory.
    QString path(const QString& name) const { return dir.filePath(name); }
    // gtest builds a new fixture for each test, so each has its own directory, removed with the
    // fixture; file names may repeat between tests.
    QTemporaryDir dir;
};

TEST_F(PdfReportWriterTest, FinalReportWithSynthesis)
{
    const QString pdf = path("compte_rendu.pdf");
    QString error;
    ASSERT_TRUE(renderReportPdf(synthesisContent(), pdf, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(pdfInfoField(pdf, "Title"), QStringLiteral("Compte rendu de réunion 20250312_143005"));
    EXPECT_EQ(pdfInfoField(pdf, "Creator"), QStringLiteral("Plenora"));
    EXPECT_TRUE(pdfInfoField(pdf, "Page size").contains("(A4)"));
    const int pages = pdfInfoField(pdf, "Pages").toInt();
    // toInt gives 0 for a missing field, so this also stops the test before the loop when the page
    // count could not be read.
    ASSERT_GE(pages, 2);

    QString synthesis;
    // Pages 1 to pages - 1 hold the synthesis. Their texts are joined so that the order of the
    // sections can be checked wherever the page breaks fall.
    for (int page = 1; page < pages; ++page) {
        const QString text = folded(pdfPageText(pdf, page));
        EXPECT_TRUE(text.contains(QStringLiteral("page %1 / %2").arg(page).arg(pages)));
        EXPECT_TRUE(text.contains("Réunion — 12/03/2025 à 14:30 — Réf. 20250312_143005"));
        EXPECT_TRUE(text.contains("À relire avant diffusion"));
        // The space keeps the last word of a page apart from the first word of the next.
        synthesis += text + QLatin1Char(' ');
    }
    for (const char* expected :
         {"Compte rendu de réunion", "Synthèse rédigée et texte corrigé automatiquement à partir de la transcription.",
          "Personnes présentes : Anne Lévêque, Éric", "Synthèse", "Le budget a été présenté.",
          "Décisions", "• Achat d'un vidéoprojecteur", "Actions", "Qui", "Quoi", "Échéance",
          "Commander le matériel", "Prévenir la mairie", "Réserver la salle", "Points en suspens",
          "• Horaires de la cantine", "Lieu de reunion", "—", "Ordre du jour", "Budget"})
        EXPECT_TRUE(synthesis.contains(QString::fromUtf8(expected))) << expected;
    // indexOf gives -1 for a text that is missing, which would pass as coming first; the loop
    // above has already required all four headings.
    EXPECT_LT(synthesis.indexOf("Décisions"), synthesis.indexOf("Actions"));
    EXPECT_LT(synthesis.indexOf("Actions"), synthesis.indexOf("Points en suspens"));
    EXPECT_LT(synthesis.indexOf("Points en suspens"), synthesis.indexOf("Lieu de reunion"));
    EXPECT_FALSE(synthesis.contains("Annexe"));

    // The annex starts a page of its own, the last one.
    const QString annex = folded(pdfPageText(pdf, pages));
    EXPECT_TRUE(annex.contains("Annexe : texte intégral corrigé"));
    EXPECT_TRUE(annex.contains("Anne : ouverture de la séance"));
    // One arg call fills both markers: with 3 pages the footer must read "page 3 / 3".
    EXPECT_TRUE(annex.contains(QStringLiteral("page %1 / %1").arg(pages)));
    EXPECT_TRUE(annex.contains("Réunion — 12/03/2025 à 14:30 — Réf. 20250312_143005"));
    // "Budget" with a capital is the value of a synthesis field, so finding it here would mean the
    // synthesis runs onto the annex page.
    EXPECT_FALSE(annex.contains("Budget"));
}

TEST_F(PdfReportWriterTest, LongRawTextRunsOverPagesWithHeadersAndFooters)
{
    const ReportContent content = buildRawReportContent(
        MeetingHeader{kReference, QStringLiteral("Réunion"), QString(), true}, longText(60));
    const QString pdf = path("brut.pdf");
    QString error;
    ASSERT_TRUE(renderReportPdf(content, pdf, error));
    EXPECT_EQ(pdfInfoField(pdf, "Title"), QStringLiteral("Texte brut de la réunion 20250312_143005"));
    const int pages = pdfInfoField(pdf, "Pages").toInt();
    // Two pages at least, or the loop would not show that the header and footer repeat.
    ASSERT_GE(pages, 2);
    for (int page = 1; page <= pages; ++page) {
        const QString text = folded(pdfPageText(pdf, page));
        EXPECT_TRUE(text.contains(QStringLiteral("page %1 / %2").arg(page).arg(pages))) << page;
        EXPECT_TRUE(text.contains("Réf. 20250312_143005")) << page;
        EXPECT_TRUE(text.contains("Texte brut — à relire avant diffusion")) << page;
    }
    // Every paragraph reaches the PDF, the last one on the last page.
    EXPECT_TRUE(folded(pdfPageText(pdf, pages)).contains("proposition numéro 59,"));
    EXPECT_FALSE(folded(pdfText(pdf)).contains("Annexe"));
}

TEST_F(PdfReportWriterTest, SynthesisWithoutContentShowsNoteThenAnnex)
{
    ReportContent content = buildFinalReportContent(
        MeetingHeader{kReference, QStringLiteral("Réunion"), QString(), false},
        {QStringLiteral("Texte de la réunion.")});
    content.hasSynthesis = true;
    // Speaker names alone are no content to show: page 1 gets the note and no section headings,
    // although hasSynthesis is true.
    content.summary.speakerNames = {{QStringLiteral("Intervenant 1"), QStringLiteral("Anne")}};
    content.note = QStringLiteral("Synthèse indisponible : le service n'a pas répondu.");
    const QString pdf = path("note.pdf");
    QString error;
    ASSERT_TRUE(renderReportPdf(content, pdf, error));
    EXPECT_EQ(pdfInfoField(pdf, "Pages"), QStringLiteral("2"));
    const QString first = folded(pdfPageText(pdf, 1));
    EXPECT_TRUE(first.contains(content.note));
    // Without participants the whole line goes; the PDF has no "Non précisées" as the template
    // fields do.
    EXPECT_FALSE(first.contains("Personnes présentes"));
    EXPECT_FALSE(first.contains("Décisions"));
    EXPECT_FALSE(first.contains("Actions"));
    EXPECT_TRUE(folded(pdfPageText(pdf, 2)).contains("Annexe : texte intégral corrigé"));
}

// The annex heading says the text was corrected only when a language model was asked to.
TEST_F(PdfReportWriterTest, AnnexHeadingFollowsTheMeetingsMode)
{
    for (const bool rawMode : {false, true}) {
        ReportContent content = buildFinalReportContent(
            MeetingHeader{kReference, QStringLiteral("Réunion"), QString(), rawMode}, {QStringLiteral("Texte.")});
        content.hasSynthesis = true;
        content.note = QStringLiteral("Pas de synthèse : texte brut demandé, sans IA en ligne.");
        // Both passes share one directory, so two names keep the second from reading the first
        // one's PDF.
        const QString pdf = path(rawMode ? "brut.pdf" : "ia.pdf");
        QString error;
        ASSERT_TRUE(renderReportPdf(content, pdf, error));
        const QString annex = folded(pdfPageText(pdf, 2));
        EXPECT_TRUE(annex.contains("Annexe : texte intégral")) << rawMode;
        // The shorter heading is the start of the longer one, so the check above holds in both
        // modes. This one tells them apart: "corrigé" must show when rawMode is false and be
        // absent when it is true.
        EXPECT_EQ(annex.contains("Annexe : texte intégral corrigé"), !rawMode) << rawMode;
    }
}

// Reports hold what was said in the meeting: readable by their owner only, whatever the umask,
// and an earlier report is replaced whole.
TEST_F(PdfReportWriterTest, WrittenOwnerOnlyInOneStep)
{
    const QString pdf = path("compte_rendu.pdf");
    QFile earlier(pdf);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    // Filler that is no PDF: the page count read further down can only come from a file that
    // replaced it.
    earlier.write(QByteArray(200000, 'x'));
    earlier.close();
    // A umask of 022 would leave a file created with 0666 at 0644, so 0600 has to come from the
    // writer. The umask belongs to the whole process, so the result is kept in a variable and
    // asserted only after the old value is back.
    const mode_t previous = ::umask(022);
    QString error;
    const bool written = renderReportPdf(synthesisContent(), pdf, error);
    ::umask(previous);
    ASSERT_TRUE(written) << error.toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(pdf).constData(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_GE(pdfInfoField(pdf, "Pages").toInt(), 2);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"compte_rendu.pdf"}) << "no temporary left";
}

TEST_F(PdfReportWriterTest, EmptySectionsAreLeftOut)
{
    // The overview stays, so the "Synthèse" heading must survive while the three cleared lists
    // take their headings with them.
    ReportContent content = synthesisContent();
    content.summary.actions.clear();
    content.summary.decisions.clear();
    content.summary.openPoints.clear();
    const QString pdf = path("sans_actions.pdf");
    QString error;
    ASSERT_TRUE(renderReportPdf(content, pdf, error));
    const QString first = folded(pdfPageText(pdf, 1));
    EXPECT_TRUE(first.contains("Synthèse"));
    // "Qui" and "Échéance" are column headings of the actions table: the table has to go too, not
    // just its title.
    for (const char* absent : {"Actions", "Qui", "Échéance", "Décisions", "Points en suspens"})
        EXPECT_FALSE(first.contains(QString::fromUtf8(absent))) << absent;
}

TEST_F(PdfReportWriterTest, UnwritablePathFails)
{
    const QString pdf = path("absent/compte_rendu.pdf");
    QString error;
    EXPECT_FALSE(renderReportPdf(synthesisContent(), pdf, error));
    // The message ends with the path exactly as the caller gave it.
    EXPECT_EQ(error, QStringLiteral("écriture du PDF impossible : ") + pdf);
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST(PdfReportWriterHelpersTest, PageHeaderAndCharFormats)
{
    ReportContent content;
    content.label = QStringLiteral("Réunion");
    content.dateText = QStringLiteral("12/03/2025 à 14:30");
    content.reference = kReference;
    EXPECT_EQ(pageHeaderText(content),
              QStringLiteral("Réunion \u2014 12/03/2025 à 14:30 \u2014 Réf. 20250312_143005"));
    // The arguments are the point size, bold and italic, in that order; two neighbouring bools are
    // easy to swap.
    const QTextCharFormat bold = makeCharFormat(13, true, false);
    EXPECT_EQ(bold.font().family(), QStringLiteral("Calibri"));
    EXPECT_EQ(bold.font().pointSize(), 13);
    EXPECT_EQ(bold.font().weight(), QFont::Bold);
    EXPECT_FALSE(bold.font().italic());
    EXPECT_TRUE(makeCharFormat(11, false, true).font().italic());
}

} // namespace
