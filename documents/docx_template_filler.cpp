// Template filling: action rows repeated, placeholders replaced, new archive saved atomically.
#include "documents/docx_template_filler.h"

#include "common/invisible_characters.h"
#include "documents/docx_reader.h"
#include "platform/private_files.h"

namespace {

// Fills a Word template in memory and writes the result as a new archive. fillTemplate takes the
// main part, headers and footers through fillPart, which repeats table rows holding action fields
// and sends the remaining text to substitutePlaceholders; that rebuilds the paragraphs containing
// "{{" and copies the others unchanged. Inserted text passes through escapeLine in buildParagraph,
// so a value cannot add markup. The output file is written only after the parts have been filled
// and checked.
const QString kOpenBrace = QStringLiteral("{{");
// Ends the current text element, adds a break and opens the next one, all inside the same run, so
// the lines keep one formatting.
const QString kLineJoin = QStringLiteral("</w:t><w:br/><w:t xml:space=\"preserve\">");

// Characters that XML 1.0 allows: tab, line feed, carriage return and the non-control ranges.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Escaped for a text element; characters XML cannot hold (controls, lone surrogates) dropped,
// and the C1 controls and direction characters that would reorder or hide what Word shows.
QString escapeLine(const QString& line)
{
    QString out;
    out.reserve(line.size() + line.size() / 8);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A character beyond U+FFFF takes two QChars, which must be kept together; ++i steps over
        // the second. A surrogate without its partner falls to the test below and is dropped.
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            out += c;
            out += line.at(++i);
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode()) || isStrippedCharacter(c.unicode()))
            continue;
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// The first match of pattern at or after `from`, widened to its matching end tag when the
// element holds elements of its own name (a properties change keeps the old properties inside).
QString firstWholeElement(const QString& xml, const QRegularExpression& pattern,
                          const QString& tag, qsizetype from, qsizetype& end)
{
    const QRegularExpressionMatch match = pattern.match(xml, from);
    if (!match.hasMatch()) {
        // With no match the end is the starting point, so a following search still covers the
        // whole paragraph.
        end = from;
        return {};
    }
    const qsizetype start = match.capturedStart();
    qsizetype stop = match.capturedEnd();
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    // A self-closing element has no end tag to look for.
    if (xml.mid(start, stop - start) != QLatin1Char('<') + tag + QStringLiteral("/>")) {
        for (;;) {
            const QStringView element = QStringView(xml).mid(start, stop - start);
            // When a w:pPr holds a change record with an older w:pPr, the first match has two
            // opening tags and one closing tag; the loop extends it to the next closing tag, where
            // the counts are equal. The tags are compared with their ">", so "<w:pPrChange>" is
            // not counted.
            if (element.count(open) <= element.count(close))
                break;
            const qsizetype next = xml.indexOf(close, stop);
            if (next < 0)
                break;
            stop = next + close.size();
        }
    }
    end = stop;
    return xml.mid(start, stop - start);
}

QString rebuildParagraph(const QString& paragraphXml, const QString& text,
                         const TemplateFields& fields)
{
    qsizetype afterProperties = 0;
    // Paragraph properties may contain run properties of their own, those of the paragraph mark.
    // The search for the run's properties therefore starts after them, and the first ones found
    // format the whole rebuilt text.
    const QString paragraphProperties = firstWholeElement(
        paragraphXml, paragraphPropertiesPattern, QStringLiteral("w:pPr"), 0, afterProperties);
    qsizetype unused = 0;
    const QString runProperties = firstWholeElement(
        paragraphXml, runPropertiesPattern, QStringLiteral("w:rPr"), afterProperties, unused);

    QStringList values;
    const QRegularExpressionMatch lone = lonePlaceholderPattern.match(text.trimmed());
    if (lone.hasMatch())
        values = fields.values.value(lone.captured(1));
    // A placeholder alone in its paragraph with two or more values yields one paragraph per value,
    // each with the same properties, so a bulleted line becomes a bulleted list. With one value or
    // none the general path below applies.
    if (values.size() >= 2) {
        QString out;
        for (const QString& value : values)
            out += buildParagraph(paragraphProperties, runProperties, value);
        return out;
    }

    QString newText;
    qsizetype last = 0;
    auto matches = placeholderPattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        newText += QStringView(text).mid(last, match.capturedStart() - last);
        // An unknown name gives an empty list and so disappears from the text. Several values
        // inside a sentence are joined by line feeds, which buildParagraph turns into breaks: "A
        // {{x}} B" with values 1 and 2 shows "A 1" above "2 B".
        newText += fields.values.value(match.captured(1)).join(QLatin1Char('\n'));
        last = match.capturedEnd();
    }
    newText += QStringView(text).mid(last);
    return buildParagraph(paragraphProperties, runProperties, newText);
}

bool isActionRow(const QString& rowXml)
{
    return paragraphText(rowXml).contains(kOpenBrace + actionPrefix);
}

TemplateFields actionFields(const TemplateFields& fields, const SummaryAction& action)
{
    // The copy keeps the general fields, so an action row may also use placeholders such as a
    // title; only the three action keys are replaced.
    TemplateFields copy = fields;
    copy.values.insert(actionWhoKey, {action.who});
    copy.values.insert(actionWhatKey, {action.what});
    copy.values.insert(actionDueKey, {action.due});
    return copy;
}

// Action rows repeated once per action, every other text substituted with the caller's
// fields, all in one pass so that no inserted value is read again.
QString fillPart(const QString& partXml, const TemplateFields& fields)
{
    QList<SummaryAction> actions = fields.actions;
    // Without actions the row is still produced once, with this sentence in the "quoi" field and
    // the other two empty, so that no raw placeholder is left in the table.
    if (actions.isEmpty())
        actions.append({QString(), QStringLiteral("Aucune action relevée"), QString()});

    QString out;
    qsizetype last = 0;
    auto rows = tableRowPattern.globalMatch(partXml);
    while (rows.hasNext()) {
        const QRegularExpressionMatch row = rows.next();
        // The stretch between two rows holds ordinary paragraphs and table markup; it is filled on
        // its own, so that the order of the part is kept.
        out += substitutePlaceholders(partXml.mid(last, row.capturedStart() - last), fields);
        const QString rowXml = row.captured(0);
        if (isActionRow(rowXml)) {
            // Each copy starts from the row as it stands in the template, never from one already
            // filled.
            for (const SummaryAction& action : actions)
                out += substitutePlaceholders(rowXml, actionFields(fields, action));
        } else {
            out += substitutePlaceholders(rowXml, fields);
        }
        last = row.capturedEnd();
    }
    // A part without table rows is handled entirely here, since last is still 0.
    out += substitutePlaceholders(partXml.mid(last), fields);
    return out;
}

} // namespace

// The two property arguments are inserted as XML and must be whole elements or empty; only text is
// escaped. Empty text still gives a paragraph, with one empty text element. The properties come
// first in the paragraph and in the run, where the format requires them, and xml:space keeps
// blanks at the ends of a line.
QString buildParagraph(const QString& paragraphProperties, const QString& runProperties,
                       const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = escapeLine(line);
    return QStringLiteral("<w:p>") + paragraphProperties + QStringLiteral("<w:r>") + runProperties
        + QStringLiteral("<w:t xml:space=\"preserve\">") + lines.join(kLineJoin)
        + QStringLiteral("</w:t></w:r></w:p>");
}

QString substitutePlaceholders(const QString& partXml, const TemplateFields& fields)
{
    QString out;
    qsizetype last = 0;
    auto paragraphs = paragraphPattern.globalMatch(partXml);
    while (paragraphs.hasNext()) {
        const QRegularExpressionMatch match = paragraphs.next();
        // The markup between paragraphs is copied as it is; together with the tail added after the
        // loop, nothing outside a rebuilt paragraph is lost.
        out += QStringView(partXml).mid(last, match.capturedStart() - last);
        const QString xml = match.captured(0);
        const QString text = paragraphText(xml);
        out += text.contains(kOpenBrace) ? rebuildParagraph(xml, text, fields) : xml;
        last = match.capturedEnd();
    }
    out += QStringView(partXml).mid(last);
    return out;
}

bool fillTemplate(const QString& templatePath, const TemplateFields& fields,
                  const QString& outPath, QString& error)
{
    ZipEntries entries;
    if (!readZipEntries(templatePath, entries, error))
        return false;
    if (!templatePartsWithinBound(entries)) {
        error = unreadableDocxError(templatePath);
        return false;
    }

    const QString writeError = QStringLiteral("écriture du compte rendu .docx impossible : ")
        + outPath;
    for (auto& entry : entries) {
        // Styles, images and the other entries go into the new archive unchanged.
        if (!isTemplatePart(entry.first))
            continue;
        const QString part = QString::fromUtf8(entry.second);
        if (!isWellFormedXml(part.toUtf8())) {
            error = unreadableDocxError(templatePath);
            return false;
        }
        entry.second = fillPart(part, fields).toUtf8();
        // The template was well-formed just before, so a failure here comes from the filling and
        // is reported as a write error rather than as an unreadable template.
        if (!isWellFormedXml(entry.second)) {
            error = writeError;
            return false;
        }
    }

    QByteArray archive;
    // The file is written only if the archive could be built; the earlier returns leave outPath
    // untouched.
    if (!writeZipData(entries, archive) || !writePrivateFile(outPath, archive)) {
        error = writeError;
        return false;
    }
    return true;
}
