// Reads .docx archives: their entries, the placeholders of template parts, paragraph texts.
#include "documents/docx_reader.h"

#include "common/activity_lines.h"
#include "documents/placeholder_names.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// Reads Word files as zip entries and searches their XML with regular expressions instead of
// building a document tree. readZipEntries loads the archive and requires the main part;
// listPlaceholders and readDocxParagraphs then match paragraphs in the decoded parts and take
// their text through paragraphText. The patterns and the bound on template parts are shared with
// the template filler, so a change here also alters what gets filled.
const QByteArray kMainPart = QByteArrayLiteral("word/document.xml");

const QRegularExpression::PatternOptions kDotAll = QRegularExpression::DotMatchesEverythingOption;

} // namespace

// Objects at namespace scope are initialised from top to bottom within a file, so the prefix must
// stay above the keys built from it.
const QString actionPrefix = QStringLiteral("action.");
const QString actionWhoKey = actionPrefix + QStringLiteral("qui");
const QString actionWhatKey = actionPrefix + QStringLiteral("quoi");
const QString actionDueKey = actionPrefix + QStringLiteral("echeance");

// Text runs are eaten possessively and tags one at a time, so that a paragraph holding
// megabytes of text stays within the matcher's stack (a per-character group does not).
const QRegularExpression paragraphPattern(
    QStringLiteral(R"(<w:p(?:\s[^>]*)?(?<!/)>[^<]*+(?:<(?!w:p[\s>/]|/w:p>)[^<]*+)*+</w:p>)"),
    kDotAll);
const QRegularExpression tableRowPattern(
    QStringLiteral(R"(<w:tr(?:\s[^>]*)?(?<!/)>[^<]*+(?:<(?!w:tr[\s>/]|/w:tr>)[^<]*+)*+</w:tr>)"),
    kDotAll);
// The lazy match ends at the first closing tag, which is too early when an element holds another
// of the same name; the filler widens such a match itself.
const QRegularExpression paragraphPropertiesPattern(QStringLiteral(R"(<w:pPr>.*?</w:pPr>|<w:pPr/>)"),
                                                    kDotAll);
const QRegularExpression runPropertiesPattern(QStringLiteral(R"(<w:rPr>.*?</w:rPr>|<w:rPr/>)"),
                                              kDotAll);
const QRegularExpression textPattern(QStringLiteral(R"(<w:t(?:\s[^>]*)?>([^<]*)</w:t>)"));
// A name is made of letters and digits of any script, underscores and dots, with optional blanks
// inside the braces: "{{ action.qui }}" captures "action.qui".
const QRegularExpression placeholderPattern(QStringLiteral(R"(\{\{\s*([\p{L}\p{N}_.]+)\s*\}\})"));
const QRegularExpression lonePlaceholderPattern(
    QStringLiteral(R"(^\{\{\s*([\p{L}\p{N}_.]+)\s*\}\}$)"));

QString unreadableDocxError(const QString& path)
{
    return ActivityLine::templateUnreadableText(path);
}

bool readZipEntries(const QString& path, ZipEntries& entries, QString& error)
{
    QByteArray data;
    QFile file(path);
    // The size is compared before reading, so that an oversized file is never loaded; data then
    // stays empty, as it does when the file cannot be opened.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxZipTotalBytes)
        data = file.readAll();

    bool ok = readZipData(data, entries);
    bool found = false;
    for (const auto& entry : entries)
        found = found || entry.first == kMainPart;
    // A zip that reads well but has no main part is not a Word document and gets the same error.
    ok = ok && found;
    if (!ok)
        error = unreadableDocxError(path);
    return ok;
}

bool isTemplatePart(const QByteArray& name)
{
    if (name == kMainPart)
        return true;
    return (name.startsWith("word/header") || name.startsWith("word/footer"))
        && name.endsWith(".xml");
}

// Joins the text runs without a separator. Word may split a placeholder over several runs, such as
// "{{na" and "me}}", and only the joined text shows it whole.
QString paragraphText(const QString& paragraphXml)
{
    QString text;
    auto matches = textPattern.globalMatch(paragraphXml);
    while (matches.hasNext()) {
        QString piece = matches.next().captured(1);
        piece.replace(QLatin1String("&lt;"), QLatin1String("<"));
        piece.replace(QLatin1String("&gt;"), QLatin1String(">"));
        piece.replace(QLatin1String("&quot;"), QLatin1String("\""));
        piece.replace(QLatin1String("&apos;"), QLatin1String("'"));
        // The ampersand comes last: "&amp;lt;" must become "&lt;", while decoding it first would
        // produce "<".
        piece.replace(QLatin1String("&amp;"), QLatin1String("&"));
        text += piece;
    }
    return text;
}

bool isWellFormedXml(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

bool templatePartsWithinBound(const ZipEntries& entries)
{
    qint64 total = 0;
    for (const auto& entry : entries) {
        // These are unpacked sizes, which is what the searches must go through; images and other
        // entries do not count.
        if (isTemplatePart(entry.first))
            total += entry.second.size();
    }
    return total <= kMaxTemplatePartsBytes;
}

bool listPlaceholders(const QString& templatePath, QStringList& names, QString& error)
{
    ZipEntries entries;
    // A failed read does not return at once: the names found in the entries that were read are
    // still listed, while ok keeps the failure.
    bool ok = readZipEntries(templatePath, entries, error);
    names.clear();
    if (!templatePartsWithinBound(entries)) {
        error = unreadableDocxError(templatePath);
        return false;
    }
    for (const auto& entry : entries) {
        if (!isTemplatePart(entry.first))
            continue;
        const QString part = QString::fromUtf8(entry.second);
        // The check runs on the decoded text encoded again, so it judges the same string that is
        // searched below.
        if (ok && !isWellFormedXml(part.toUtf8())) {
            error = unreadableDocxError(templatePath);
            ok = false;
        }
        auto paragraphs = paragraphPattern.globalMatch(part);
        while (paragraphs.hasNext()) {
            const QString text = paragraphText(paragraphs.next().captured(0));
            auto placeholders = placeholderPattern.globalMatch(text);
            while (placeholders.hasNext()) {
                const QString name = placeholders.next().captured(1);
                // Names keep the order of their first appearance, and a repeated one is listed
                // once.
                if (!names.contains(name))
                    names.append(name);
            }
        }
    }
    return ok;
}

bool isFreePlaceholder(const QString& name)
{
    for (const char* reserved : Placeholder::kReserved) {
        if (name == QLatin1String(reserved))
            return false;
    }
    return !name.startsWith(actionPrefix);
}

bool readDocxParagraphs(const QString& path, QStringList& paragraphs, QString& error)
{
    ZipEntries entries;
    const bool ok = readZipEntries(path, entries, error);
    paragraphs.clear();
    for (const auto& entry : entries) {
        if (entry.first != kMainPart)
            continue;
        const QString part = QString::fromUtf8(entry.second);
        auto matches = paragraphPattern.globalMatch(part);
        while (matches.hasNext()) {
            QString xml = matches.next().captured(0);
            // paragraphText sees only text elements, so a line break or tab would vanish and join
            // two words; replaced by a text element holding a space, it turns "one", break, "two"
            // into "one two".
            xml.replace(QLatin1String("<w:br/>"), QLatin1String("<w:t> </w:t>"));
            xml.replace(QLatin1String("<w:tab/>"), QLatin1String("<w:t> </w:t>"));
            const QString text = paragraphText(xml).trimmed();
            if (!text.isEmpty())
                paragraphs.append(text);
        }
    }
    return ok;
}
