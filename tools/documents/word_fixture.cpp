// Word-shaped .docx generation for tests: the package parts and a libzip writer.
#include "tools/documents/word_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace {

// These attributes go on the root element of the document, header, footer and numbering parts.
// Every prefix listed in mc:Ignorable must be declared on the same element, or Word refuses the
// file; so w14 and wp14 have to stay even where a part doesn't use them.
const char kNamespaces[] =
    "xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "mc:Ignorable=\"w14 wp14\" "
    "xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\"";

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Shared by all documents of the process and not reset, so paragraph ids also differ between
// documents. Building the same document twice therefore gives different bytes. The counter has no
// lock, so paragraphs must be built on one thread at a time.
int paragraphCounter = 0;

QByteArray contentTypes(bool header, bool footer, bool numbering)
{
    QByteArray xml = kXmlDeclaration;
    xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>";
    if (header)
        xml += "<Override PartName=\"/word/header1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
    if (footer)
        xml += "<Override PartName=\"/word/footer1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>";
    if (numbering)
        xml += "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>";
    xml += "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "</Types>";
    return xml;
}

// Readers find the main document through this relationship's type, not through a fixed file name.
// The order of the ids has no meaning.
QByteArray packageRels()
{
    QByteArray xml = kXmlDeclaration;
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
           "</Relationships>";
    return xml;
}

// rId7 and rId8 are the ids by which documentXml refers to header and footer, so both places must
// change together. Styles and numbering are found by their relationship type, and their ids appear
// nowhere else.
QByteArray documentRels(bool header, bool footer, bool numbering)
{
    QByteArray xml = kXmlDeclaration;
    xml += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
    if (header)
        xml += "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" Target=\"header1.xml\"/>";
    if (footer)
        xml += "<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" Target=\"footer1.xml\"/>";
    if (numbering)
        xml += "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>";
    xml += "</Relationships>";
    return xml;
}

// The table style id is used by wordTable and by the default template's action table. Font size 22
// counts half points and gives 11 pt; border size 4 counts eighths of a point and gives half a
// point.
QByteArray styles()
{
    QByteArray xml = kXmlDeclaration;
    xml += "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/>"
           "<w:sz w:val=\"22\"/><w:lang w:val=\"fr-FR\"/></w:rPr></w:rPrDefault></w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
           "<w:style w:type=\"table\" w:styleId=\"Grilledutableau\"><w:name w:val=\"Table Grid\"/>"
           "<w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/>"
           "<w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/>"
           "<w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr></w:style>"
           "</w:styles>";
    return xml;
}

QByteArray coreProperties(const QString& title, const QString& author)
{
    QByteArray xml = kXmlDeclaration;
    xml += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" + xmlEscaped(title).toUtf8() + "</dc:title>"
           "<dc:creator>" + xmlEscaped(author).toUtf8() + "</dc:creator></cp:coreProperties>";
    return xml;
}

// Wraps finished markup in a root element: the tag "hdr" gives w:hdr around the paragraphs. The
// inner text isn't escaped here.
QByteArray wordPart(const char* tag, const QString& inner)
{
    QByteArray xml = kXmlDeclaration;
    xml += QByteArray("<w:") + tag + ' ' + kNamespaces + '>' + inner.toUtf8() + "</w:" + tag + '>';
    return xml;
}

} // namespace

// The result suits element text; quotation marks stay as they are, so it isn't meant for attribute
// values.
QString xmlEscaped(const QString& text)
{
    QString out = text;
    // The ampersand goes first. Done last, it would also hit the entities just made and turn "<"
    // into "&amp;lt;" instead of "&lt;".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

// The text is plain and gets escaped here, while the run properties are XML and go in unchanged.
QString wordRun(const QString& text, const QString& runProperties)
{
    QString run = QStringLiteral("<w:r w:rsidRPr=\"00C31F2A\">");
    if (!runProperties.isEmpty())
        run += QStringLiteral("<w:rPr>") + runProperties + QStringLiteral("</w:rPr>");
    // Word drops spaces at the edges of a text element unless it is told to preserve them; a run
    // such as "page " would otherwise stick to the number after it.
    const bool spaces = text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    run += spaces ? QStringLiteral("<w:t xml:space=\"preserve\">") : QStringLiteral("<w:t>");
    run += xmlEscaped(text) + QStringLiteral("</w:t></w:r>");
    return run;
}

QString wordParagraph(const QString& runs, const QString& paragraphProperties)
{
    ++paragraphCounter;
    // The first paragraph gets 0x10000000 + 1, written "10000001". The base keeps the id at the
    // eight hexadecimal digits the format asks for, and below its limit of 0x80000000.
    QString paragraph = QStringLiteral("<w:p w14:paraId=\"%1\" w14:textId=\"77777777\" w:rsidR=\"00A14B2C\" "
                               "w:rsidRDefault=\"00A14B2C\" w:rsidP=\"00D02E11\">")
                    .arg(QString::number(0x10000000 + paragraphCounter, 16).toUpper());
    if (!paragraphProperties.isEmpty())
        paragraph += QStringLiteral("<w:pPr>") + paragraphProperties + QStringLiteral("</w:pPr>");
    return paragraph + runs + QStringLiteral("</w:p>");
}

// Each cell string must already be paragraph XML, such as the result of wordParagraph, because a
// cell can't hold bare text.
QString wordTable(const QList<QStringList>& rows)
{
    QString table = QStringLiteral(
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grilledutableau\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
        "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" "
        "w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>");
    // The first row sets the number of grid columns, so the other rows should have as many cells.
    // Without rows the grid stays empty.
    const int columns = rows.isEmpty() ? 0 : int(rows.first().size());
    for (int c = 0; c < columns; ++c)
        table += QStringLiteral("<w:gridCol w:w=\"3020\"/>");
    table += QStringLiteral("</w:tblGrid>");
    for (const QStringList& row : rows) {
        table += QStringLiteral("<w:tr w:rsidR=\"00A14B2C\" w14:paraId=\"3C1D2E4F\" "
                                "w14:textId=\"77777777\" w:rsidTr=\"00A14B2C\"><w:trPr><w:cantSplit/></w:trPr>");
        for (const QString& cell : row)
            table += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"3020\" w:type=\"dxa\"/></w:tcPr>")
                + cell + QStringLiteral("</w:tc>");
        table += QStringLiteral("</w:tr>");
    }
    return table + QStringLiteral("</w:tbl>");
}

// The section properties must be the last child of the body, and the header and footer references
// come first within them. The references are written under the same conditions as their
// relationships, so no id points at nothing. The page is A4 in twips with margins of 1417, about
// 2.5 cm.
QByteArray WordDocument::documentXml() const
{
    QByteArray xml = kXmlDeclaration;
    xml += QByteArray("<w:document ") + kNamespaces + "><w:body>";
    xml += body.toUtf8();
    xml += "<w:sectPr w:rsidR=\"00A14B2C\">";
    if (!header.isEmpty())
        xml += "<w:headerReference w:type=\"default\" r:id=\"rId7\"/>";
    if (!footer.isEmpty())
        xml += "<w:footerReference w:type=\"default\" r:id=\"rId8\"/>";
    xml += "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1417\" w:right=\"1417\" "
           "w:bottom=\"1417\" w:left=\"1417\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
           "<w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr></w:body></w:document>";
    return xml;
}

// An optional part exists exactly when its fragment isn't empty. The three flags are taken once
// and passed on, so the content types, the relationships and the entries agree.
QByteArray WordDocument::toDocx() const
{
    const bool hasHeader = !header.isEmpty();
    const bool hasFooter = !footer.isEmpty();
    const bool hasNumbering = !numbering.isEmpty();
    QList<QPair<QByteArray, QByteArray>> entries;
    entries.append({"[Content_Types].xml", contentTypes(hasHeader, hasFooter, hasNumbering)});
    entries.append({"_rels/.rels", packageRels()});
    entries.append({"word/document.xml", documentXml()});
    entries.append({"word/_rels/document.xml.rels", documentRels(hasHeader, hasFooter, hasNumbering)});
    if (hasHeader)
        entries.append({"word/header1.xml", wordPart("hdr", header)});
    if (hasFooter)
        entries.append({"word/footer1.xml", wordPart("ftr", footer)});
    if (hasNumbering)
        entries.append({"word/numbering.xml", wordPart("numbering", numbering)});
    entries.append({"word/styles.xml", styles()});
    entries.append({"docProps/core.xml", coreProperties(title, author)});
    // The names of extra entries must differ from those above, as an archive takes each name once.
    entries += extraEntries;
    return zipEntries(entries);
}

// The parent folder must exist, since opening a file doesn't create it; an existing file is
// replaced. A write that stores fewer bytes than the package has counts as a failure.
bool WordDocument::write(const QString& path) const
{
    QFile file(path);
    const QByteArray bytes = toDocx();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeParagraphDocument(const QString& path, const QStringList& paragraphs)
{
    // The result isn't checked here: if the folder can't be created, opening the file in write
    // fails and gives false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    WordDocument document;
    for (const QString& paragraph : paragraphs)
        document.body += wordParagraph(wordRun(paragraph));
    return document.write(path);
}

// Builds the archive in memory and returns its bytes, or an empty array when the archive can't be
// opened or closed.
QByteArray zipEntries(const QList<QPair<QByteArray, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // A buffer source without data grows as libzip writes into it.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        // A failed open doesn't take over the source, so it is still released here.
        zip_source_free(target);
        return {};
    }
    // The open archive now owns the source and releases it on closing. The additional reference
    // keeps the buffer alive so that it can be read afterwards.
    zip_source_keep(target);
    for (const auto& entry : entries) {
        // A name ending in a slash makes a folder entry, and its data is ignored.
        if (entry.first.endsWith('/')) {
            zip_dir_add(archive, entry.first.constData(), ZIP_FL_ENC_GUESS);
            continue;
        }
        // The source points into the entry's own bytes without copying, and the final 0 tells
        // libzip not to free them. They are read only in zip_close, so the list must stay
        // unchanged until then.
        zip_source_t* content = zip_source_buffer(archive, entry.second.constData(),
                                                  zip_uint64_t(entry.second.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.first.constData(), content,
                                               ZIP_FL_ENC_GUESS);
        // Large stand-in media are compressed quickly; Word-sized parts as Word does.
        const zip_uint32_t level = entry.second.size() > (1 << 20) ? 1 : 9;
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, level);
    }
    QByteArray out;
    // Compression and writing happen here, not when the entries are added. When closing fails the
    // archive stays open, so the other branch has to discard it.
    if (zip_close(archive) == 0) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The finished size is known only now, and out must have its full length before the bytes
        // are read into it.
        zip_source_stat(target, &stat);
        zip_source_open(target);
        out.resize(qint64(stat.size));
        zip_source_read(target, out.data(), stat.size);
        zip_source_close(target);
    } else {
        zip_discard(archive);
    }
    // Gives back the reference taken by zip_source_keep, on both the successful and the failed
    // path.
    zip_source_free(target);
    return out;
}
