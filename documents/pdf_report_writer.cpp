// Lays out a report content as a paged rich-text document and paints it onto a PDF writer.
#include "documents/pdf_report_writer.h"

#include "platform/private_files.h"

#include <QBuffer>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>
#include <QAbstractTextDocumentLayout>

// Qt Gui's logical DPI of the screen, exported without a public header: the unit of the
// lengths in a text document's formats.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace {

// Draws a report as a PDF by building one long rich-text document and showing it through a
// page-high window, once per page. Text is cleaned first, then styled blocks are added in reading
// order at the end of the document, and the layout decides how many pages there are. The header
// and footer bands are painted directly on each page, outside the document. Layout and painting
// share the same PDF writer as their device, so line breaks and page counts match what is drawn.
const QString kFontFamily = QStringLiteral("Calibri");
const QString kEmDash = QStringLiteral("\u2014");

// Dots per inch. The band sizes below are pixels at this resolution, about 11.8 to the millimetre,
// so changing it resizes the bands and margins on paper.
constexpr int kResolution = 300;

// Without shaping, "ti" and "ff" stay single letters: with ligatures the PDF's text layer
// reads "automa quement" and cannot be searched or copied.
QFont reportFont(int pointSize)
{
    QFont font(kFontFamily);
    font.setPointSize(pointSize);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}
// These values depend on each other. Header text fills 0 to 90, its rule is at 100 and the body
// starts at 120. The body is the page height minus 220, so it ends 100 above the bottom, leaving
// 20 before the footer rule at 80 and a further 10 before the footer text at 70.
constexpr int kHeaderHeight = 90;
constexpr int kHeaderRuleY = 100;
constexpr int kBodyTop = 120;
constexpr int kBandsHeight = 220;          // header and footer bands together
constexpr int kFooterRuleFromBottom = 80;
constexpr int kFooterHeight = 70;

// A document laid out against a device scales its block margins, table paddings and borders by
// the device's DPI over the screen's; lengths meant in device pixels are divided by that first.
// Left margins are not scaled.
class DeviceLengths {
public:
    // With a writer at 300 DPI and a screen at 96, scale is 3.125: px(50) gives 16, which the
    // layout multiplies back to 50 device pixels.
    explicit DeviceLengths(const QPaintDevice& device)
        : scale(qreal(device.logicalDpiY()) / qreal(qt_defaultDpiY()))
    {
    }
    qreal operator()(int pixels) const { return pixels / scale; }

private:
    qreal scale;
};

PdfStyles makeStyles(const DeviceLengths& px)
{
    PdfStyles styles;
    styles.title = makeCharFormat(16, true, false);
    styles.subtitle = makeCharFormat(11, false, true);
    styles.heading = makeCharFormat(13, true, false);
    styles.body = makeCharFormat(11, false, false);
    styles.strong = makeCharFormat(11, true, false);
    styles.titleBlock.setAlignment(Qt::AlignHCenter);
    styles.titleBlock.setBottomMargin(px(60));
    styles.headingBlock.setTopMargin(px(80));
    styles.headingBlock.setBottomMargin(px(40));
    styles.bodyBlock.setAlignment(Qt::AlignJustify);
    styles.bodyBlock.setBottomMargin(px(50));
    // Copied once bodyBlock is complete, so bullets inherit its justification; only the two
    // margins set below differ.
    styles.bulletBlock = styles.bodyBlock;
    // Given without px: dividing by 3.125 would shrink the indent to 25.6 pixels.
    styles.bulletBlock.setLeftMargin(80);
    styles.bulletBlock.setBottomMargin(px(25));
    return styles;
}

// Decides between the synthesis and the note. speakerNames is not counted, because it only renames
// speakers and gives the synthesis nothing to print.
bool summaryHasContent(const ReportSummary& summary)
{
    return !summary.overview.isEmpty() || !summary.decisions.isEmpty()
        || !summary.actions.isEmpty() || !summary.openPoints.isEmpty()
        || !summary.fieldValues.isEmpty();
}

// "lieu_de_reunion" is headed "Lieu de reunion".
QString fieldHeading(const QString& name)
{
    QString heading = name;
    heading.replace(QLatin1Char('_'), QLatin1Char(' '));
    // The test protects at(0), which must not be called on an empty string.
    if (!heading.isEmpty())
        heading[0] = heading.at(0).toUpper();
    return heading;
}

// Inserts the table at the cursor, with one heading row above the actions. The caller skips an
// empty list, which would otherwise print the headings alone.
void addActionsTable(QTextCursor& cursor, const PdfStyles& styles, const DeviceLengths& px,
                     const QList<SummaryAction>& actions)
{
    QTextTableFormat format;
    // The three shares must add up to 100, and their order follows the headings: who, what, due
    // date.
    format.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 22),
                                      QTextLength(QTextLength::PercentageLength, 56),
                                      QTextLength(QTextLength::PercentageLength, 22)});
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setCellPadding(px(20));
    format.setCellSpacing(0);
    format.setBorder(px(2));
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    // With no header rows declared, the heading row is printed once and is not repeated when the
    // table runs onto another page.
    format.setHeaderRowCount(0);

    QTextTable* table = cursor.insertTable(int(actions.size()) + 1, 3, format);
    const QStringList headings = {QStringLiteral("Qui"), QStringLiteral("Quoi"),
                                  QStringLiteral("Échéance")};
    for (int column = 0; column < 3; ++column)
        table->cellAt(0, column).firstCursorPosition().insertText(headings.at(column),
                                                                  styles.strong);
    // Action 0 goes into table row 1, since row 0 holds the headings.
    for (int row = 0; row < actions.size(); ++row) {
        const SummaryAction& action = actions.at(row);
        const QStringList cells = {action.who, action.what, action.due};
        for (int column = 0; column < 3; ++column)
            table->cellAt(row + 1, column).firstCursorPosition().insertText(cells.at(column),
                                                                            styles.body);
    }
    // insertTable leaves the cursor in the first cell. Without this move, the next section would
    // be written inside the table.
    cursor.movePosition(QTextCursor::End);
}

// Adds the participants, then either the synthesis or the note, and finally the annex heading.
// fillDocument appends the full text right after it, so that heading has to stay last.
void addSynthesis(QTextCursor& cursor, const PdfStyles& styles, const DeviceLengths& px,
                  const ReportContent& content)
{
    if (!content.participants.isEmpty()) {
        cursor.insertBlock(styles.bodyBlock);
        cursor.insertText(QStringLiteral("Personnes présentes : ") + content.participants,
                          styles.body);
    }
    const ReportSummary& summary = content.summary;
    if (summaryHasContent(summary)) {
        cursor.insertBlock(styles.headingBlock);
        cursor.insertText(QStringLiteral("Synthèse"), styles.heading);
        // Each non-empty line becomes its own paragraph: "A\n\nB" gives two blocks, with no blank
        // one between them.
        for (const QString& line : summary.overview.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            cursor.insertBlock(styles.bodyBlock);
            cursor.insertText(line, styles.body);
        }
        addBulletSection(cursor, styles, QStringLiteral("Décisions"), summary.decisions);
        if (!summary.actions.isEmpty()) {
            cursor.insertBlock(styles.headingBlock);
            cursor.insertText(QStringLiteral("Actions"), styles.heading);
            addActionsTable(cursor, styles, px, summary.actions);
        }
        addBulletSection(cursor, styles, QStringLiteral("Points en suspens"), summary.openPoints);
        for (const auto& field : summary.fieldValues) {
            cursor.insertBlock(styles.headingBlock);
            cursor.insertText(fieldHeading(field.first), styles.heading);
            cursor.insertBlock(styles.bodyBlock);
            // An empty value prints a dash, so its heading is never left with nothing below it.
            cursor.insertText(field.second.isEmpty() ? kEmDash : field.second, styles.body);
        }
    } else {
        cursor.insertBlock(styles.bodyBlock);
        cursor.insertText(content.note, styles.subtitle);
    }
    // Only this copy carries the page break; setting it on the shared heading style would start a
    // new page at every section.
    QTextBlockFormat annexBlock = styles.headingBlock;
    annexBlock.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.insertBlock(annexBlock);
    cursor.insertText(content.annexHeading, styles.heading);
}

void fillDocument(QTextDocument& document, const DeviceLengths& px, const ReportContent& content)
{
    const PdfStyles styles = makeStyles(px);
    QTextCursor cursor(&document);
    // A new document already contains one empty block. Formatting that block, instead of inserting
    // another, avoids a blank line above the title.
    cursor.setBlockFormat(styles.titleBlock);
    cursor.insertText(content.title, styles.title);

    QTextBlockFormat subtitleBlock = styles.titleBlock;
    subtitleBlock.setBottomMargin(px(150));
    cursor.insertBlock(subtitleBlock);
    cursor.insertText(content.subtitle, styles.subtitle);

    if (content.hasSynthesis)
        addSynthesis(cursor, styles, px, content);

    for (const QString& paragraph : content.paragraphs) {
        cursor.insertBlock(styles.bodyBlock);
        cursor.insertText(paragraph, styles.body);
    }
}

} // namespace

QTextCharFormat makeCharFormat(int pointSize, bool bold, bool italic)
{
    QFont font = reportFont(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    QTextCharFormat format;
    // FontPropertiesAll copies every font property into the format, including the no-shaping
    // strategy set in reportFont.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

void addBulletSection(QTextCursor& cursor, const PdfStyles& styles, const QString& heading,
                      const QStringList& items)
{
    // An empty list adds neither heading nor bullets, so callers need no test of their own.
    if (items.isEmpty())
        return;
    cursor.insertBlock(styles.headingBlock);
    cursor.insertText(heading, styles.heading);
    for (const QString& item : items) {
        cursor.insertBlock(styles.bulletBlock);
        // The bullet is ordinary text in an indented block, so wrapped lines align under the
        // bullet itself and not under the first word.
        cursor.insertText(QStringLiteral("\u2022 ") + item, styles.body);
    }
}

QString pageHeaderText(const ReportContent& content)
{
    return content.label + QStringLiteral(" \u2014 ") + content.dateText
        + QStringLiteral(" \u2014 Réf. ") + content.reference;
}

// The PDF is made in memory and then written owner-only in one step, so a failed rendering
// leaves no partial file behind.
bool renderReportPdf(const ReportContent& given, const QString& pdfPath, QString& error)
{
    // Cleaning happens once, before anything is drawn, so the body, the bands and the PDF title
    // all use the same cleaned text.
    const ReportContent content = readableReportContent(given);
    bool ok = false;
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The enclosing block destroys the painter and then the writer before the buffer is read
        // below, so the PDF is complete by then.
        QPdfWriter writer(&pdf);
        writer.setResolution(kResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter,
                                         QMarginsF(0, 0, 0, 0)));
        writer.setTitle(content.title + QLatin1Char(' ') + content.reference);
        writer.setCreator(QStringLiteral("Plenora"));

        QPainter painter;
        if (painter.begin(&writer)) {
            // Positions start at the margins, not at the paper's edge. A4 less its margins is 170
            // by 267 mm, about 2008 by 3154 pixels, which leaves a body height of about 2934.
            const QRect paintRect = writer.pageLayout().paintRectPixels(kResolution);
            const qreal width = paintRect.width();
            const qreal height = paintRect.height();
            const qreal bodyHeight = height - kBandsHeight;

            QTextDocument document;
            // Set before filling, so that text is measured at the writer's resolution; the px
            // lengths also assume this device.
            document.documentLayout()->setPaintDevice(&writer);
            document.setPageSize(QSizeF(width, bodyHeight));
            fillDocument(document, DeviceLengths(writer), content);

            // Read after filling, because the footer needs the total from the first page on.
            const int pageCount = document.pageCount();
            const QString header = pageHeaderText(content);
            const QRectF footerRect(0, height - kFooterHeight, width, kFooterHeight);
            bool pagesOk = true;
            for (int i = 0; i < pageCount && pagesOk; ++i) {
                // The writer already starts on a page, so calling newPage for page 0 would leave a
                // blank one in front. A failure ends the loop after this pass and makes the
                // rendering fail.
                if (i > 0)
                    pagesOk = writer.newPage();
                painter.setFont(reportFont(8));
                painter.drawText(QRectF(0, 0, width, kHeaderHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter, header);
                painter.drawLine(QPointF(0, kHeaderRuleY), QPointF(width, kHeaderRuleY));
                painter.drawLine(QPointF(0, height - kFooterRuleFromBottom),
                                 QPointF(width, height - kFooterRuleFromBottom));
                painter.drawText(footerRect, Qt::AlignHCenter | Qt::AlignVCenter, content.banner);
                painter.drawText(footerRect, Qt::AlignRight | Qt::AlignVCenter,
                                 QStringLiteral("page %1 / %2").arg(i + 1).arg(pageCount));
                painter.save();
                painter.translate(0, kBodyTop - i * bodyHeight);
                document.drawContents(&painter, QRectF(0, i * bodyHeight, width, bodyHeight));
                painter.restore();
            }
            // Ended explicitly to get its result; the destructor would discard it.
            const bool ended = painter.end();
            ok = pagesOk && ended;
        }
    }
    // The target path is touched only once a complete, non-empty PDF exists. Every failure, from
    // painter start to file write, ends in the one message below, and error is left alone on
    // success.
    if (ok && !pdf.data().isEmpty() && writePrivateFile(pdfPath, pdf.data()))
        return true;
    error = QStringLiteral("écriture du PDF impossible : ") + pdfPath;
    return false;
}
