// Word document reader: placeholders, free names, paragraph texts and unreadable archives.
#include "documents/docx_reader.h"
#include "documents/docx_template_filler.h"

#include "docx_test_helpers.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

// Returns a copy of the archive in which the named entry claims another uncompressed size. Only
// the size fields are overwritten, so the length and all offsets stay as they were and the stored
// data contradicts its headers. If no entry has that name, the bytes come back unchanged.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray& name, quint32 size)
{
    // The scan tries each byte position instead of following the archive structure. The margin of
    // 46 bytes, the fixed part of the larger header, keeps the reads and writes of fixed fields
    // inside the buffer; for a shorter input the loop does not run.
    for (qsizetype pos = 0; pos + 46 <= zip.size(); ++pos) {
        const quint32 signature = qFromLittleEndian<quint32>(zip.constData() + pos);
        if (signature == 0x04034b50) {
            const quint16 nameLength = qFromLittleEndian<quint16>(zip.constData() + pos + 26);
            // The name has to match over its full stored length, so a chance signature in the data
            // or an entry with a longer name is left alone.
            if (zip.mid(pos + 30, nameLength) == name)
                qToLittleEndian<quint32>(size, zip.data() + pos + 22);
        } else if (signature == 0x02014b50) {
            // The central directory repeats the size at other offsets. Both copies are changed so
            // that a reader meets the same false size whichever header it uses.
            const quint16 nameLength = qFromLittleEndian<quint16>(zip.constData() + pos + 28);
            if (zip.mid(pos + 46, nameLength) == name)
                qToLittleEndian<quint32>(size, zip.data() + pos + 24);
        }
    }
    return zip;
}

namespace {

class DocxReaderTest : public ::testing::Test {
protected:
    // Uses EXPECT because gtest's fatal assertions can only be used in functions returning void. A
    // failed write is recorded and the path is still returned.
    QString write(const QString& name, const WordDocument& document)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(document.write(path));
        return path;
    }
    // Goes through a real file, so the list covers the archive reading as well as the search. The
    // names are returned even after a failure, which lets the caller's comparison show what was
    // found.
    QStringList placeholders(const WordDocument& document)
    {
        QStringList names;
        QString error;
        EXPECT_TRUE(listPlaceholders(write("modele.docx", document), names, error))
            << error.toStdString();
        return names;
    }
    QTemporaryDir dir;
};

TEST_F(DocxReaderTest, PlaceholdersAsWordStoresThem)
{
    WordDocument document;
    // Word split "{{date}}" over two runs with a proofing mark between them.
    document.body += wordParagraph(wordRun("Le {{da", "<w:b/>")
                                   + "<w:proofErr w:type=\"spellStart\"/>" + wordRun("te}} à Lyon")
                                   + "<w:proofErr w:type=\"spellEnd\"/>");
    // Covers four forms: blanks around a name are dropped, so this "date" repeats the first and is
    // listed once, while "date du jour" with inner blanks and the empty braces give no name.
    document.body += wordParagraph(wordRun("{{ date }} {{texte}} {{date du jour}} {{}}"));
    // Names are case-sensitive, so "Date" is listed beside "date"; accents, digits, underscores
    // and dots are accepted.
    document.body += wordParagraph(wordRun("{{Date}} {{échéance_2}} {{client.nom}}"));
    // An empty paragraph that closes itself must not hide the placeholder in the paragraph after
    // it.
    document.body += "<w:p w:rsidR=\"00A14B2C\" w:rsidRDefault=\"00A14B2C\"/>";
    document.body += wordParagraph(wordRun("{{apres_vide}}"));
    // A text box: its paragraphs sit inside a run of the anchoring paragraph.
    document.body += wordParagraph(
        wordRun("Cadre : ")
        + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
          "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
        + wordParagraph(wordRun("{{dans_le_cadre}}"))
        + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
          "</w:drawing></mc:Choice></mc:AlternateContent></w:r>");
    // Header names follow those of the body: "lieu" is added, and "date" keeps its earlier place
    // without a second entry.
    document.header = wordParagraph(wordRun("{{lieu}} {{date}}"));
    document.footer = wordParagraph(wordRun("{{pied}}"));
    // Footnotes are not a template part, so "note" is missing from the expected list.
    document.extraEntries.append({QByteArray("word/footnotes.xml"), QByteArray("<w:footnotes>{{note}}</w:footnotes>")});
    EXPECT_EQ(placeholders(document),
              (QStringList{"date", "texte", "Date", "échéance_2", "client.nom", "apres_vide",
                           "dans_le_cadre", "lieu", "pied"}));
}

TEST(DocxReaderNamesTest, TemplatePartsAndFreeNames)
{
    for (const char* part : {"word/document.xml", "word/header1.xml", "word/footer2.xml"})
        EXPECT_TRUE(isTemplatePart(part)) << part;
    // The whole path has to fit: a relationship file whose name contains header1.xml is refused,
    // and so is a different letter case in the folder.
    for (const char* part : {"word/footnotes.xml", "word/_rels/header1.xml.rels", "word/styles.xml",
                             "Word/document.xml"})
        EXPECT_FALSE(isTemplatePart(part)) << part;
    // The prefix "action." is reserved even with nothing after it, whereas "action" without the
    // dot is free. The comparison is exact, so "Date" and "date " with a trailing blank are free
    // too.
    for (const char* name : {"date", "texte", "participants", "resume", "decisions",
                             "points_en_suspens", "action.qui", "action."})
        EXPECT_FALSE(isFreePlaceholder(QString::fromUtf8(name))) << name;
    for (const char* name : {"action", "Date", "lieu", "date "})
        EXPECT_TRUE(isFreePlaceholder(QString::fromUtf8(name))) << name;
}

TEST(DocxReaderTextTest, EntitiesDecodedOnce)
{
    // Decoding again after the first pass would turn "&amp;amp;" into a bare "&"; one pass leaves
    // "&amp;".
    EXPECT_EQ(paragraphText("<w:p><w:r><w:t>A &amp;amp; B</w:t></w:r></w:p>"), "A &amp; B");
    // Numeric references stay as written; only the named entities checked below are decoded.
    EXPECT_EQ(paragraphText("<w:p><w:r><w:t>&#233;t&#233;</w:t></w:r></w:p>"), "&#233;t&#233;");
    EXPECT_EQ(paragraphText("<w:p><w:r><w:t xml:space=\"preserve\">&lt;a&gt; &quot;b&apos;</w:t>"
                            "</w:r><w:r><w:tab/><w:t>c</w:t></w:r></w:p>"),
              "<a> \"b'c");
}

TEST_F(DocxReaderTest, ParagraphsOfTheMainDocument)
{
    WordDocument document;
    // A line break separates words with a space, unlike the page break further down, which joins
    // "Avant" and "après" directly.
    document.body += wordParagraph(wordRun("Bonjour") + "<w:r><w:br/></w:r>" + wordRun("à tous"));
    // Paragraphs holding only a tab or a line break are left out of the result, not returned as
    // empty strings.
    document.body += wordParagraph("<w:r><w:tab/></w:r>");
    document.body += wordParagraph("<w:r><w:br/></w:r>");
    document.body += wordParagraph(wordRun("Avant") + "<w:r><w:br w:type=\"page\"/></w:r>" +
                                   wordRun("après"));
    document.body += wordParagraph(wordRun("  Fin &amp; suite  "));
    document.body += wordTable({{wordParagraph(wordRun("Cellule"))}});
    document.header = wordParagraph(wordRun("En-tête"));
    // An entry ending in a slash is a folder. The loop at the end checks that such entries are not
    // handed to callers.
    document.extraEntries.append({"word/media/", QByteArray()});
    const QString path = write("rapport.docx", document);

    QStringList paragraphs;
    QString error;
    ASSERT_TRUE(readDocxParagraphs(path, paragraphs, error));
    EXPECT_EQ(paragraphs, (QStringList{"Bonjour à tous", "Avantaprès", "Fin &amp; suite", "Cellule"}));

    ZipEntries entries;
    ASSERT_TRUE(readZipEntries(path, entries, error));
    for (const auto& entry : entries)
        EXPECT_FALSE(entry.first.endsWith('/')) << entry.first.toStdString();
}

// Every reader refuses the archive with the same message; the filler keeps the earlier output.
struct BadArchiveCase {
    const char* name;
    // A function instead of ready bytes, so the large archives are built only when their own case
    // runs and not when the suite is registered.
    std::function<QByteArray()> make;
    bool entriesListed;                     // the archive itself opens; its entries are listed
};

QByteArray validDocx()
{
    return simpleDocument({"{{date}}"}).toDocx();
}

QByteArray zeros(qint64 size)
{
    return QByteArray(size, '\0');
}

using case_table::operator<<;

class BadArchiveTest : public ::testing::TestWithParam<BadArchiveCase> {};

// Runs the four entry points on the same file. The error is cleared before each later call, so a
// message left by the previous one cannot satisfy the check.
TEST_P(BadArchiveTest, RefusedWithUnreadableTemplateMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("modèle reçu.docx");
    ASSERT_TRUE(writeAll(path, GetParam().make()));
    const QString expected = QStringLiteral("modèle .docx illisible : ") + path;

    ZipEntries entries;
    QString error;
    EXPECT_FALSE(readZipEntries(path, entries, error));
    EXPECT_EQ(error, expected);
    // When the flag is false nothing is claimed about the entries; the test does not require the
    // list to be empty.
    if (GetParam().entriesListed) {
        EXPECT_FALSE(entries.isEmpty());
    }

    QStringList names;
    error.clear();
    EXPECT_FALSE(listPlaceholders(path, names, error));
    EXPECT_EQ(error, expected);

    QStringList paragraphs;
    error.clear();
    EXPECT_FALSE(readDocxParagraphs(path, paragraphs, error));
    EXPECT_EQ(error, expected);

    const QString out = dir.filePath("compte_rendu.docx");
    // An earlier report already stands at the output path. A refused template has to leave it byte
    // for byte, so the filler may not empty or replace it before the template has been accepted.
    ASSERT_TRUE(writeAll(out, "version précédente"));
    error.clear();
    EXPECT_FALSE(fillTemplate(path, TemplateFields(), out, error));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(readAll(out), QByteArray("version précédente"));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, BadArchiveTest,
    ::testing::Values(
        BadArchiveCase{"empty_file", [] { return QByteArray(); }, false},
        BadArchiveCase{"not_a_zip", [] { return QByteArray("<w:document>pas une archive</w:document>"); }, false},
        BadArchiveCase{"truncated_half", [] { const QByteArray z = validDocx(); return z.left(z.size() / 2); }, false},
        BadArchiveCase{"truncated_end", [] { const QByteArray z = validDocx(); return z.left(z.size() - 10); }, false},
        BadArchiveCase{"main_part_other_case",
                       [] { return zipEntries({{"[Content_Types].xml", "<Types/>"},
                                               {"Word/document.xml", "<w:document/>"}}); }, true},
        BadArchiveCase{"damaged_entry",
                       [] {
                           QByteArray z = validDocx();
                           // The name has 17 characters, so an offset of 40 from its start lies 23
                           // bytes past its end and the name itself stays readable.
                           const qsizetype at = z.indexOf("word/document.xml") + 40;
                           // XOR with a nonzero mask changes each of the 16 bytes whatever it
                           // held, so the damage does not depend on the content.
                           for (qsizetype i = at; i < at + 16; ++i)
                               z[i] = char(z[i] ^ 0x5a);
                           return z;
                       }, false},
        BadArchiveCase{"zip_bomb_entry",
                       [] { return zipEntries({{"word/document.xml", "<w:document/>"},
                                               {"word/media/image1.png", zeros(kMaxZipEntryBytes + 1)}}); }, true},
        BadArchiveCase{"zip_bomb_total",
                       [] {
                           QList<QPair<QByteArray, QByteArray>> entries{{"word/document.xml", "<w:document/>"}};
                           // Each image is one byte over a third of the limit, so the sum exceeds
                           // it whatever the rounding: with a limit of 900, three entries of 301
                           // make 903.
                           for (int i = 0; i < 3; ++i)
                               entries.append({"word/media/image" + QByteArray::number(i) + ".png",
                                               zeros(kMaxZipTotalBytes / 3 + 1)});
                           return zipEntries(entries);
                       }, true},
        BadArchiveCase{"declared_size_lies",
                       [] {
                           // The entry really holds 1,048,576 bytes but claims 10.
                           const QByteArray z = zipEntries({{"word/document.xml", "<w:document/>"},
                                                            {"word/media/a.bin", QByteArray(1 << 20, 'a')}});
                           return withDeclaredSize(z, "word/media/a.bin", 10);
                       }, true},
        BadArchiveCase{"too_many_entries",
                       [] {
                           QList<QPair<QByteArray, QByteArray>> entries{{"word/document.xml", "<w:document/>"}};
                           // With the main document this makes exactly one entry more than the
                           // limit.
                           for (qint64 i = 0; i < kMaxZipEntries; ++i)
                               entries.append({"customXml/item" + QByteArray::number(i) + ".xml", "x"});
                           return zipEntries(entries);
                       }, false}),
    rowName);

// A part the filler would refuse (a raw "&" in the header) makes the template unreadable as soon
// as it is listed, so the template choice falls back before any report is attempted.
TEST_F(DocxReaderTest, MalformedTemplatePartIsRefusedWhenListed)
{
    WordDocument document = simpleDocument({"{{date}}", "{{lieu}}"});
    document.header = QStringLiteral("<w:p><w:r><w:t>Dupont & fils {{service}}</w:t></w:r></w:p>");
    const QString path = write("modele.docx", document);

    ZipEntries entries;
    QString error;
    // The archive itself is sound and opens; the malformed header is noticed only when the
    // placeholders are listed.
    EXPECT_TRUE(readZipEntries(path, entries, error));
    QStringList names;
    EXPECT_FALSE(listPlaceholders(path, names, error));
    EXPECT_EQ(error, "modèle .docx illisible : " + path);
    // Names are delivered even though the call fails, including the one from the malformed header,
    // so callers have to test the return value and not whether the list is empty.
    EXPECT_EQ(names, (QStringList{"date", "lieu", "service"}));
    error.clear();
    EXPECT_FALSE(fillTemplate(path, TemplateFields(), dir.filePath("sortie.docx"), error));
    EXPECT_EQ(error, "modèle .docx illisible : " + path);
}

TEST(DocxReaderPathTest, MissingFileKeepsPathAsPassed)
{
    // A path with redundant steps shows any tidying: normalised, it would read absent/modele.docx
    // and the message would no longer match what the user entered.
    const QString path = QStringLiteral("./absent/../absent/modele.docx");
    ZipEntries entries;
    QString error;
    EXPECT_FALSE(readZipEntries(path, entries, error));
    EXPECT_EQ(error, QStringLiteral("modèle .docx illisible : ./absent/../absent/modele.docx"));
    EXPECT_TRUE(entries.isEmpty());
}

} // namespace
