// The PDF report's spacing measured from outside: pdftotext -bbox-layout gives every line's box
// in points, and each gap is compared with the writer's length in 300-dpi pixels.
#include "documents/pdf_report_writer.h"

#include "support/qt_printers.h"
#include "tool_runner.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

const QString kReference = QStringLiteral("20250312_143005");
constexpr double kPointsPerPixel = 72.0 / 300.0;
constexpr double kTolerance = 0.6;   // points; the layout rounds to whole pixels

struct PdfLine {
    int page = 0;
    double left = 0, top = 0, bottom = 0;
    QString text;
};

// Every text line of the PDF with its box, in reading order.
QList<PdfLine> pdfLines(const QString& pdf)
{
    const ToolResult result = runTool(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-bbox-layout"), QStringLiteral("-enc"),
                                       QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    QList<PdfLine> lines;
    QXmlStreamReader xml(result.out);
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("line")) {
            PdfLine line;
            line.page = page;
            line.left = xml.attributes().value(QLatin1String("xMin")).toDouble();
            line.top = xml.attributes().value(QLatin1String("yMin")).toDouble();
            line.bottom = xml.attributes().value(QLatin1String("yMax")).toDouble();
            lines.append(line);
        } else if (xml.name() == QLatin1String("word") && !lines.isEmpty()) {
            QString& text = lines.last().text;
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + xml.readElementText();
        }
    }
    return lines;
}

// The index of the first line that starts with the text.
int lineIndex(const QList<PdfLine>& lines, const QString& start)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).text.startsWith(start))
            return i;
    }
    ADD_FAILURE() << "no line starts with " << start.toStdString();
    return -1;
}

PdfLine lineStarting(const QList<PdfLine>& lines, const QString& start)
{
    const int index = lineIndex(lines, start);
    return index < 0 ? PdfLine() : lines.at(index);
}

// The layout's line height of a font: the step from the first line of a wrapped block to its
// second. pdftotext's boxes are the glyphs' height, not the line's, so gaps are taken from
// one line's top to the next and the upper line's height is taken off.
double lineHeight(const QList<PdfLine>& lines, const QString& wrappedStart)
{
    const int index = lineIndex(lines, wrappedStart);
    if (index < 0 || index + 1 >= lines.size())
        return 0;
    return lines.at(index + 1).top - lines.at(index).top;
}

double gapBelow(const QList<PdfLine>& lines, const QString& upper, const QString& lower, double upperLineHeight)
{
    return lineStarting(lines, lower).top - lineStarting(lines, upper).top - upperLineHeight;
}

double points(int pixels)
{
    return pixels * kPointsPerPixel;
}

const QString kLongTitle = QStringLiteral(
    "Compte rendu de la réunion du conseil d'administration de l'association des parents d'élèves de l'école");
const QString kLongField = QStringLiteral(
    "ordre_du_jour_de_la_seance_tel_qu_il_a_ete_envoye_aux_membres_du_conseil_avec_la_convocation_du_mois");
const QString kLongBody = QStringLiteral(
    "Long paragraphe du résumé qui court sur plusieurs lignes parce que le conseil a longuement débattu "
    "du budget, des travaux de l'école et du calendrier des prochaines réunions de la commission.");

ReportContent finalContent()
{
    ReportContent content = buildFinalReportContent(
        MeetingHeader{kReference, QStringLiteral("Réunion"), QStringLiteral("Anne Lévêque, Éric Martin"), false},
        {QStringLiteral("Annexe premier paragraphe."), QStringLiteral("Annexe second paragraphe.")});
    content.title = kLongTitle;
    content.hasSynthesis = true;
    ReportSummary& summary = content.summary;
    summary.overview = QStringLiteral("Premier paragraphe du résumé.\nSecond paragraphe du résumé.\n") + kLongBody;
    summary.decisions = {QStringLiteral("Première décision."), QStringLiteral("Seconde décision.")};
    summary.actions = {{QStringLiteral("Anne"), QStringLiteral("Commander le matériel"), QStringLiteral("vendredi")},
                       {QStringLiteral("Éric"), QStringLiteral("Prévenir la mairie"), QStringLiteral("juin")}};
    summary.openPoints = {QStringLiteral("Horaires de la cantine")};
    summary.fieldValues = {{kLongField, QStringLiteral("Valeur du champ.")}};
    return content;
}

ReportContent rawContent(int paragraphs)
{
    QStringList text{kLongBody};
    for (int i = 1; i <= paragraphs; ++i)
        text << QStringLiteral("Paragraphe numéro %1 de la réunion.").arg(i);
    return buildRawReportContent(MeetingHeader{kReference, QStringLiteral("Réunion"), QString(), false}, text);
}

class PdfLengthsTest : public ::testing::Test {
protected:
    QList<PdfLine> render(const ReportContent& content)
    {
        QString error;
        EXPECT_TRUE(renderReportPdf(content, pdf(), error)) << error.toStdString();
        return pdfLines(pdf());
    }
    QString pdf() const { return dir.filePath(QStringLiteral("mesure.pdf")); }
    QTemporaryDir dir;
};

TEST_F(PdfLengthsTest, FinalReportGapsMatchTheirPixelLengths)
{
    const QList<PdfLine> lines = render(finalContent());
    const double body = lineHeight(lines, "Long paragraphe du résumé");
    const double title = lineHeight(lines, kLongTitle.left(20));
    const double heading = lineHeight(lines, "Ordre du jour");
    ASSERT_GT(body, 0);
    struct Gap {
        const char* name;
        QString upper, lower;
        double upperLineHeight;
        int pixels;
        double tolerance;                   // lines of two sizes sit apart by their ascents too
    };
    const Gap gaps[] = {
        {"title block", "l'association", "Synthèse rédigée", title, 60, 1.5},
        {"subtitle block", "Synthèse rédigée", "Personnes présentes", body, 150, kTolerance},
        {"body block", "Premier paragraphe du résumé", "Second paragraphe du résumé", body, 50, kTolerance},
        {"heading block", "Décisions", "• Première décision", heading, 40, 1.5},
        {"bullet block", "• Première décision", "• Seconde décision", body, 25, kTolerance},
        // Two cell paddings and the borders of two rows lie between the lines of two rows.
        {"table cell", "Qui", "Anne", body, 2 * 20 + 2 * 2, kTolerance},
        {"annex body block", "Annexe premier paragraphe", "Annexe second paragraphe", body, 50, kTolerance},
    };
    for (const Gap& gap : gaps)
        EXPECT_NEAR(gapBelow(lines, gap.upper, gap.lower, gap.upperLineHeight), points(gap.pixels), gap.tolerance)
            << gap.name;

    const double bodyLeft = lineStarting(lines, "Premier paragraphe du résumé").left;
    EXPECT_NEAR(lineStarting(lines, "• Première décision").left - bodyLeft, points(80), kTolerance)
        << "bullet indent";
    // The table's border, then the cell's border and its padding.
    EXPECT_NEAR(lineStarting(lines, "Qui").left - bodyLeft, points(2 + 2 + 20), kTolerance)
        << "cell padding and borders";
}

TEST_F(PdfLengthsTest, RawTextGapsAndPageCountMatchTheirPixelLengths)
{
    constexpr int kParagraphs = 108;   // the last page half full
    const QList<PdfLine> lines = render(rawContent(kParagraphs));
    const double body = lineHeight(lines, "Long paragraphe du résumé");
    ASSERT_GT(body, 0);
    EXPECT_NEAR(gapBelow(lines, "Transcription automatique", "Long paragraphe", body), points(150), kTolerance)
        << "subtitle block";
    EXPECT_NEAR(gapBelow(lines, "Paragraphe numéro 1 ", "Paragraphe numéro 2 ", body), points(50), kTolerance)
        << "body block";

    // A page's body band is the paint rectangle (A4 less 15 mm top and bottom) less the 220
    // pixels of the header and footer bands; one-line paragraphs fill it at their step, the
    // last one's bottom margin left out.
    const double step = body + points(50);
    const double bodyBand = (297.0 - 30.0) / 25.4 * 72.0 - points(220);
    const int perPage = int((bodyBand + points(50)) / step);
    const double bandTop = [&] {
        for (const PdfLine& line : lines) {
            if (line.page == 2 && line.text.startsWith(QStringLiteral("Paragraphe")))
                return line.top;
        }
        return 0.0;
    }();
    const double aboveText = lineStarting(lines, "Paragraphe numéro 1 ").top - bandTop;
    const int onFirstPage = int((bodyBand + points(50) - aboveText) / step);
    int onSecondPage = 0;
    for (const PdfLine& line : lines)
        onSecondPage += line.page == 2 && line.text.startsWith(QStringLiteral("Paragraphe numéro"));
    EXPECT_EQ(onSecondPage, perPage) << "paragraphs on a full page";
    EXPECT_EQ(pdfInfoField(pdf(), QStringLiteral("Pages")).toInt(),
              1 + (kParagraphs - onFirstPage + perPage - 1) / perPage);
}

} // namespace
