// Writes the Word template installed beside the programs: French minutes with the reserved
// placeholders of the report's content, an action row and two free fields for the synthesis.
// Its paragraphs and rows carry no paragraph ids: the filler repeats rows and paragraphs, and
// Word wants each id once.
#include "tools/documents/word_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// Run properties are kept as XML fragments that wordRun puts inside its w:rPr. Sizes count half
// points, so 16 means 8 pt.
const QString kBlue = QStringLiteral("<w:color w:val=\"14406B\"/>");
const QString kGrey = QStringLiteral("<w:color w:val=\"6B7A8C\"/><w:sz w:val=\"16\"/>");

// The text width of an A4 page with the section's margins of 1417 twips, and the columns of
// the action table: who and when narrow, what with the room.
constexpr int kTextWidth = 11906 - 2 * 1417;
// The three columns must add up to the text width, as the table has a fixed layout: 11906 - 2834 =
// 9072 twips, which leaves 9072 - 2000 - 1900 = 5172 for the middle one. A change of the page size
// or margins in WordDocument::documentXml has to be carried over to kTextWidth.
constexpr int kWhoWidth = 2000;
constexpr int kDueWidth = 1900;
constexpr int kWhatWidth = kTextWidth - kWhoWidth - kDueWidth;

// The bullet list of the decisions and open points.
constexpr int kBulletList = 1;

// Both arguments are finished XML and are inserted as they are; escaping has already happened in
// wordRun. The properties must come before the runs, and without any the w:pPr element is left
// out.
QString paragraph(const QString& runs, const QString& properties = QString())
{
    QString xml = QStringLiteral("<w:p>");
    if (!properties.isEmpty())
        xml += QStringLiteral("<w:pPr>") + properties + QStringLiteral("</w:pPr>");
    return xml + runs + QStringLiteral("</w:p>");
}

// keepNext holds the heading on the same page as the paragraph after it, so a title isn't left
// alone at the foot of a page. The size 26 is 13 pt, and the bottom border draws the line under
// the title.
QString heading(const QString& text)
{
    return paragraph(wordRun(text, QStringLiteral("<w:b/>") + kBlue + QStringLiteral("<w:sz w:val=\"26\"/>")),
                     QStringLiteral("<w:keepNext/><w:spacing w:before=\"280\" w:after=\"100\"/>"
                                    "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"C9D6E3\"/></w:pBdr>"));
}

// Label and placeholder share one run, so the placeholder stands in the XML as one unbroken piece
// of text.
QString labelled(const QString& label, const QString& placeholder)
{
    return paragraph(wordRun(label + QStringLiteral(" ") + placeholder), QStringLiteral("<w:spacing w:after=\"60\"/>"));
}

QString plain(const QString& text)
{
    return paragraph(wordRun(text), QStringLiteral("<w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/>"));
}

// One paragraph per item once filled, each with its bullet.
QString bulleted(const QString& text)
{
    // The number id must be the one bulletNumbering defines, hence the shared constant. Level 0 is
    // the only level defined there.
    return paragraph(wordRun(text), QStringLiteral("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"%1\"/></w:numPr>"
                                                   "<w:spacing w:after=\"60\"/>")
                                        .arg(kBulletList));
}

// A table cell must hold at least one paragraph, even for a single word. The width repeats that of
// the grid column, so each call has to pass the constant of its own column.
QString cell(const QString& text, int width, bool bold)
{
    return QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/></w:tcPr>").arg(width)
        + paragraph(wordRun(text, bold ? QStringLiteral("<w:b/>") : QString()),
                    QStringLiteral("<w:spacing w:before=\"40\" w:after=\"40\"/>"))
        + QStringLiteral("</w:tc>");
}

// The heading row repeats at the top of every page the table runs onto.
QString actionTable()
{
    // The slot takes the extra row properties: the heading row fills it with w:tblHeader, the
    // action row with nothing. arg returns a new string, so the pattern serves both rows.
    // cantSplit keeps a row whole at a page break.
    const QString rowStart = QStringLiteral("<w:tr><w:trPr><w:cantSplit/>%1</w:trPr>");
    // The style id must match the table style that word_fixture.cpp writes into styles.xml, as the
    // borders come from there. The fixed layout makes Word keep the given widths instead of
    // fitting the columns to their text.
    return QStringLiteral("<w:tbl><w:tblPr><w:tblStyle w:val=\"Grilledutableau\"/><w:tblW w:w=\"%1\" w:type=\"dxa\"/>"
                          "<w:tblLayout w:type=\"fixed\"/><w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" "
                          "w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr>")
               .arg(kTextWidth)
        + QStringLiteral("<w:tblGrid><w:gridCol w:w=\"%1\"/><w:gridCol w:w=\"%2\"/><w:gridCol w:w=\"%3\"/></w:tblGrid>")
              .arg(kWhoWidth)
              .arg(kWhatWidth)
              .arg(kDueWidth)
        + rowStart.arg(QStringLiteral("<w:tblHeader/>")) + cell(QStringLiteral("Qui"), kWhoWidth, true)
        + cell(QStringLiteral("Quoi"), kWhatWidth, true) + cell(QStringLiteral("Échéance"), kDueWidth, true)
        + QStringLiteral("</w:tr>") + rowStart.arg(QString()) + cell(QStringLiteral("{{action.qui}}"), kWhoWidth, false)
        + cell(QStringLiteral("{{action.quoi}}"), kWhatWidth, false)
        + cell(QStringLiteral("{{action.echeance}}"), kDueWidth, false) + QStringLiteral("</w:tr></w:tbl>");
}

// The shown text is only the stored result of the field, which Word replaces with the real number
// when it lays out the page. The instruction goes into an attribute unescaped, so it must be a
// plain field name such as PAGE.
QString field(const QString& instruction, const QString& shown)
{
    return QStringLiteral("<w:fldSimple w:instr=\" %1 \">").arg(instruction) + wordRun(shown, kGrey)
        + QStringLiteral("</w:fldSimple>");
}

// Paragraphs refer to the w:num entry, which in turn points at abstract list 0 with the bullet's
// form; the abstract list has to come first in the part. The hanging indent cancels the left one
// for the bullet, so it sits at the margin and the text starts 360 twips in.
QString bulletNumbering()
{
    return QStringLiteral("<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"singleLevel\"/>"
                          "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/>"
                          "<w:lvlText w:val=\"\u2022\"/><w:lvlJc w:val=\"left\"/>"
                          "<w:pPr><w:ind w:left=\"360\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
                          "<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"0\"/></w:num>")
        .arg(kBulletList);
}

// Header, footer, numbering and body are XML fragments that WordDocument wraps into package parts.
// Title and author are plain text and are escaped when the properties are written.
WordDocument defaultTemplate()
{
    WordDocument document;
    document.title = QStringLiteral("Compte rendu de réunion");
    document.author = QStringLiteral("Plenora");
    document.header = paragraph(wordRun(QStringLiteral("Compte rendu de réunion · {{date}}"), kBlue),
                                QStringLiteral("<w:jc w:val=\"right\"/>"));
    document.footer =
        paragraph(wordRun(QStringLiteral("Compte rendu établi avec Plenora à partir de l'enregistrement de la réunion"),
                          kGrey),
                  QStringLiteral("<w:jc w:val=\"center\"/>"))
        + paragraph(wordRun(QStringLiteral("page "), kGrey) + field(QStringLiteral("PAGE"), QStringLiteral("1"))
                        + wordRun(QStringLiteral(" / "), kGrey) + field(QStringLiteral("NUMPAGES"), QStringLiteral("1")),
                    QStringLiteral("<w:jc w:val=\"right\"/>"));
    // Without this the package would have no numbering part, and the number id of the bulleted
    // paragraphs would lead nowhere.
    document.numbering = bulletNumbering();
    document.body =
        paragraph(wordRun(QStringLiteral("Compte rendu de réunion"),
                          QStringLiteral("<w:b/>") + kBlue + QStringLiteral("<w:sz w:val=\"40\"/>")),
                  QStringLiteral("<w:spacing w:after=\"200\"/>"))
        + labelled(QStringLiteral("Date :"), QStringLiteral("{{date}}"))
        + labelled(QStringLiteral("Lieu :"), QStringLiteral("{{lieu}}"))
        + labelled(QStringLiteral("Personnes présentes :"), QStringLiteral("{{participants}}"))
        + heading(QStringLiteral("Résumé")) + plain(QStringLiteral("{{resume}}"))
        + heading(QStringLiteral("Décisions")) + bulleted(QStringLiteral("{{decisions}}"))
        + heading(QStringLiteral("Actions")) + actionTable()
        + heading(QStringLiteral("Points en suspens")) + bulleted(QStringLiteral("{{points_en_suspens}}"))
        // The free field's name is its heading in the PDF report: "Prochaine réunion".
        + heading(QStringLiteral("Prochaine réunion")) + plain(QStringLiteral("{{prochaine_réunion}}"))
        + heading(QStringLiteral("Texte intégral")) + plain(QStringLiteral("{{texte}}"));
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The list starts with the program's own name, so a size of 2 means exactly one path.
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: make_default_template <output .docx>\n");
        return 1;
    }
    const QString path = arguments.at(1);
    // mkpath also succeeds for a folder that already exists. If it fails, the template is neither
    // built nor written. Both failures end in exit code 1, so a calling build step can stop on
    // them.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !defaultTemplate().write(path)) {
        std::fprintf(stderr, "make_default_template: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
