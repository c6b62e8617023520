// Word template filler on templates shaped like Word's: split runs, action tables, headers,
// footers, text boxes, tracked formatting, and values that try to break the document.
#include "documents/docx_template_filler.h"

#include "docx_test_helpers.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the template filler from templates built in code to the finished .docx, then reads the
// result back in two ways: as a list of paragraph texts and as the raw XML of a part. Most cases
// share a fixture whose fill() writes modele.docx and compte_rendu.docx under fixed names in a
// temporary folder, so a second fill in one test replaces the first, and later lines can reopen
// either file by name. Text lists show what was inserted and in what order, while XML checks cover
// formatting and nesting that the text hides. The last case calls the substitution functions
// directly on XML strings, without an archive.
const QString kCentredBold = QStringLiteral("<w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr>");

// Returns a heading row and one template row that the filler repeats per action. A non-empty
// `extraCell` must already be a whole paragraph; it adds a "Date" heading too, so both rows keep
// the same number of cells.
QString actionTable(const QString& extraCell = QString())
{
    QStringList heading = {wordParagraph(wordRun("Qui", "<w:b/>")),
                           wordParagraph(wordRun("Quoi", "<w:b/>")),
                           wordParagraph(wordRun("Échéance", "<w:b/>"))};
    // The field name is cut between an italic and a plain run, so the filler has to join run texts
    // before it can recognise the placeholder.
    QStringList row = {wordParagraph(wordRun("{{action.", "<w:i/>") + wordRun("qui}}")),
                       wordParagraph(wordRun("{{action.quoi}}")),
                       wordParagraph(wordRun("{{action.echeance}}"))};
    if (!extraCell.isEmpty()) {
        heading << wordParagraph(wordRun("Date"));
        row << extraCell;
    }
    return wordTable({heading, row});
}

// A template as a secretary would make it in Word.
WordDocument meetingTemplate()
{
    WordDocument document;
    // Placeholder split inside its braces, across runs with different formatting; the first run's
    // bold is expected to win.
    document.body += wordParagraph(wordRun("Date : {{", "<w:b/>") + wordRun("date}}", "<w:i/>"),
                                   kCentredBold);
    // Spelling markers sit beside the split placeholder as siblings of the runs, so the paragraph
    // holds more than runs.
    document.body += wordParagraph(wordRun("Participants : ") + "<w:proofErr w:type=\"spellStart\"/>"
                                   + wordRun("{{partici") + wordRun("pants}}")
                                   + "<w:proofErr w:type=\"spellEnd\"/>");
    document.body += wordParagraph(wordRun("{{resume}}"), "<w:pStyle w:val=\"Normal\"/>");
    // Spaces around the placeholder must not stop it from counting as alone in its paragraph:
    // three decisions still give three paragraphs.
    document.body += wordParagraph(wordRun("  {{decisions}} "), "<w:ind w:left=\"360\"/>");
    // The same list field after a label stays in one paragraph, with line breaks between the
    // values.
    document.body += wordParagraph(wordRun("Décisions : {{decisions}}"));
    document.body += wordParagraph(wordRun("Sans marque de champ, en gras", "<w:b/>"));
    // A general field inside the repeated row: the date has to appear again for each action.
    document.body += actionTable(wordParagraph(wordRun("{{date}}")));
    document.body += wordParagraph(wordRun("Lieu : {{lieu}}"));
    document.body += wordParagraph(wordRun("{{texte}}"));
    document.header = wordParagraph(wordRun("Compte rendu du {{", "<w:sz w:val=\"16\"/>") + wordRun("date}}"));
    // Spaces inside the braces are accepted, unlike spaces within the name itself.
    document.footer = wordParagraph(wordRun("Lieu : {{ lieu }}"));
    // A directory entry, present so that the test can check it is left out of the output.
    document.extraEntries.append({"word/media/", QByteArray()});
    // The leading 0x89 is not valid UTF-8, so passing this entry through a text conversion would
    // change its bytes and fail the comparison.
    document.extraEntries.append({"word/media/image1.png", QByteArray("\x89PNG\r\n\x1a\n fake", 13)});
    return document;
}

TemplateFields meetingFields()
{
    // Each field holds a list of strings: one element for plain fields, several where a lone
    // placeholder should become several paragraphs.
    TemplateFields fields;
    fields.values.insert("date", {"12/03/2025 à 14:30"});
    fields.values.insert("participants", {"Anne Lévêque, Éric"});
    fields.values.insert("resume", {"Le budget a été présenté."});
    fields.values.insert("decisions", {"Première décision", "Deuxième décision", "Troisième décision"});
    fields.values.insert("lieu", {"Mairie de Saint-Étienne"});
    fields.values.insert("texte", {"Intervenant 1 : bonjour.", "Intervenant 2 : bonsoir."});
    // Values stand in the order qui, quoi, echeance, as the expected table rows show.
    fields.actions = {{"Anne", "Commander", "vendredi"},
                      {"Éric", "Prévenir", "lundi"},
                      {"Luc", "Réserver", "juin"}};
    return fields;
}

class DocxTemplateFillerTest : public ::testing::Test {
protected:
    // Fills `document` and returns the output path. Since it returns a value, it can use EXPECT
    // but not ASSERT, whose bare return needs a void function; after a failure the caller
    // therefore goes on. Well-formedness is checked here so that each test using fill() gets it
    // without asking.
    QString fill(const WordDocument& document, const TemplateFields& fields)
    {
        const QString templatePath = dir.filePath("modele.docx");
        EXPECT_TRUE(document.write(templatePath));
        const QString out = dir.filePath("compte_rendu.docx");
        QString error;
        EXPECT_TRUE(fillTemplate(templatePath, fields, out, error)) << error.toStdString();
        // entryOf() gives empty bytes for an absent entry, which passes here because a template
        // may have no header or footer.
        for (const QByteArray part : {"word/document.xml", "word/header1.xml", "word/footer1.xml"}) {
            const QByteArray xml = entryOf(out, part);
            EXPECT_TRUE(xml.isEmpty() || isWellFormed(xml)) << part.toStdString() << "\n"
                                                             << xml.toStdString();
        }
        return out;
    }
    // Lists the body's non-empty paragraphs, table cells included, with line breaks read as
    // spaces. Header and footer text does not show up here, so tests look for it in the parts'
    // XML.
    QStringList paragraphs(const QString& docx)
    {
        QStringList list;
        QString error;
        EXPECT_TRUE(readDocxParagraphs(docx, list, error));
        return list;
    }
    QTemporaryDir dir;
};

TEST_F(DocxTemplateFillerTest, FillsBodyTableHeaderAndFooter)
{
    const WordDocument document = meetingTemplate();
    const QString out = fill(document, meetingFields());
    // Table cells come row by row: the heading once, then three rows of four cells, one row per
    // action, each ending with the date.
    EXPECT_EQ(paragraphs(out),
              (QStringList{"Date : 12/03/2025 à 14:30", "Participants : Anne Lévêque, Éric",
                           "Le budget a été présenté.", "Première décision", "Deuxième décision",
                           "Troisième décision",
                           "Décisions : Première décision Deuxième décision Troisième décision",
                           "Sans marque de champ, en gras", "Qui", "Quoi", "Échéance", "Date",
                           "Anne", "Commander", "vendredi", "12/03/2025 à 14:30",
                           "Éric", "Prévenir", "lundi", "12/03/2025 à 14:30",
                           "Luc", "Réserver", "juin", "12/03/2025 à 14:30",
                           "Lieu : Mairie de Saint-Étienne", "Intervenant 1 : bonjour.",
                           "Intervenant 2 : bonsoir."}));

    const QString body = QString::fromUtf8(entryOf(out, "word/document.xml"));
    // The split title became one centred paragraph with the first run's bold, not the italics.
    EXPECT_TRUE(body.contains("<w:p><w:pPr>" + kCentredBold + "</w:pPr><w:r><w:rPr><w:b/></w:rPr>"
                              "<w:t xml:space=\"preserve\">Date : 12/03/2025 à 14:30</w:t></w:r></w:p>"));
    // A lone list placeholder gives one paragraph per value with the paragraph's properties.
    EXPECT_EQ(body.count("<w:pPr><w:ind w:left=\"360\"/></w:pPr>"), 3);
    // One run carries the joined values, with a break element between text elements; this is what
    // the list above shows as "Première décision Deuxième décision".
    EXPECT_TRUE(body.contains("Première décision</w:t><w:br/><w:t xml:space=\"preserve\">Deuxième"));
    // A paragraph without placeholder is copied byte for byte.
    const QString untouched = wordRun("Sans marque de champ, en gras", "<w:b/>");
    // Finding the same serialized run in both the output and the template's own XML shows it was
    // not rebuilt.
    EXPECT_TRUE(body.contains(untouched));
    EXPECT_TRUE(QString::fromUtf8(document.documentXml()).contains(untouched));

    EXPECT_TRUE(QString::fromUtf8(entryOf(out, "word/header1.xml"))
                    .contains(">Compte rendu du 12/03/2025 à 14:30<"));
    EXPECT_TRUE(QString::fromUtf8(entryOf(out, "word/footer1.xml"))
                    .contains(">Lieu : Mairie de Saint-Étienne<"));

    // Entries that are not template parts are kept as they were; directories are dropped.
    const QByteArray templateBytes = document.toDocx();
    // fill() wrote the template under this name, so its entries can be compared with those of the
    // output.
    const QString templatePath = dir.filePath("modele.docx");
    for (const QByteArray name : {"[Content_Types].xml", "word/styles.xml", "word/media/image1.png",
                                  "word/_rels/document.xml.rels", "docProps/core.xml"})
        EXPECT_EQ(entryOf(out, name), entryOf(templatePath, name)) << name.toStdString();
    ZipEntries entries;
    QString error;
    ASSERT_TRUE(readZipEntries(out, entries, error));
    // A trailing slash marks a directory in a zip; the template's "word/media/" must not come
    // through.
    for (const auto& entry : entries)
        EXPECT_FALSE(entry.first.endsWith('/'));
}

// Covers the action count at zero and one, with action fields in a headed table, in a second table
// beside a fixed cell, and outside a table.
TEST_F(DocxTemplateFillerTest, ActionRows)
{
    WordDocument document;
    document.body += actionTable();
    document.body += wordTable({{wordParagraph(wordRun("{{ action.qui }}")),
                                 wordParagraph(wordRun("fixe"))}});
    document.body += wordParagraph(wordRun("Hors tableau : [{{action.quoi}}]"));

    // Without actions the notice appears once, the fixed cell of the second table stays, and the
    // field outside a table becomes empty.
    TemplateFields none;
    EXPECT_EQ(paragraphs(fill(document, none)),
              (QStringList{"Qui", "Quoi", "Échéance", "Aucune action relevée", "fixe",
                           "Hors tableau : []"}));

    TemplateFields one;
    // Empty qui and echeance leave their cells without text, so the list shows "Relire" alone.
    // Outside a table the field stays empty even though an action now exists.
    one.actions = {{"", "Relire", ""}};
    EXPECT_EQ(paragraphs(fill(document, one)),
              (QStringList{"Qui", "Quoi", "Échéance", "Relire", "fixe", "Hors tableau : []"}));
    // This reads the second fill, which replaced the file from the first. The space in the counted
    // "<w:tr " keeps longer names such as w:trPr out.
    const QString body = QString::fromUtf8(entryOf(dir.filePath("compte_rendu.docx"), "word/document.xml"));
    EXPECT_EQ(body.count("<w:tr "), 3);   // heading, one action, the other table's row
}

// Substitution has to be a single pass over the template. Replacing one field after another in the
// growing text would expand placeholders that came from values.
TEST_F(DocxTemplateFillerTest, InsertedValuesAreNeverExpandedAgain)
{
    WordDocument document;
    document.body += wordParagraph(wordRun("{{resume}}"));
    document.body += wordParagraph(wordRun("Lieu : {{lieu}}"));
    document.body += actionTable(wordParagraph(wordRun("{{date}}")));
    TemplateFields fields;
    fields.values.insert("date", {"12/03/2025"});
    // One name has a value and the other has none: a second pass would turn this into "Voir
    // 12/03/2025 et ".
    fields.values.insert("resume", {"Voir {{date}} et {{texte}}"});
    fields.values.insert("lieu", {"{{resume}}"});
    // The last value is an unclosed "{{" just before the cell with the real {{date}}. That cell
    // must still be filled, while the "{{date}}" given as a value in the same row stays literal.
    fields.actions = {{"{{date}}", "Écrire {{action.qui}}", "{{"}};
    EXPECT_EQ(paragraphs(fill(document, fields)),
              (QStringList{"Voir {{date}} et {{texte}}", "Lieu : {{resume}}", "Qui", "Quoi",
                           "Échéance", "Date", "{{date}}", "Écrire {{action.qui}}", "{{",
                           "12/03/2025"}));
}

TEST_F(DocxTemplateFillerTest, ValuesCannotBreakTheXml)
{
    WordDocument document;
    document.body += wordParagraph(wordRun("{{resume}}"));
    document.body += wordParagraph(wordRun("Note : {{note}}"));
    TemplateFields fields;
    // Markup characters, a CDATA end and closing tags, which would end the paragraph early if
    // written unescaped.
    QString hostile = QStringLiteral("a < b && \"c\" > d ]]> </w:t></w:r></w:p> ");
    // The four characters that follow are not allowed in XML 1.0, even escaped, so they have to be
    // dropped. The tab further on is legal and has to survive.
    hostile += QChar(0x01);
    hostile += QChar(0x0B);
    hostile += QChar(0xFFFE);
    hostile += QChar(0xD800);   // lone surrogate
    hostile += QStringLiteral("fin\tok");
    fields.values.insert("resume", {hostile});
    // Two newlines in a row: the empty middle line must be kept, so two breaks are written and
    // read back as two spaces.
    fields.values.insert("note", {"ligne un\n\nligne trois"});
    const QString out = fill(document, fields);
    EXPECT_EQ(paragraphs(out),
              (QStringList{"a < b && \"c\" > d ]]> </w:t></w:r></w:p> fin\tok",
                           "Note : ligne un  ligne trois"}));
    EXPECT_TRUE(QString::fromUtf8(entryOf(out, "word/document.xml"))
                    .contains("ligne un</w:t><w:br/><w:t xml:space=\"preserve\"></w:t><w:br/>"));
}

// Nested or self-closed elements defeat a search that pairs an opening tag with the next closing
// tag of the same name. Each block here holds one such shape, next to a placeholder that forces a
// rewrite.
TEST_F(DocxTemplateFillerTest, StructureAroundPlaceholdersSurvives)
{
    WordDocument document;
    // An empty paragraph written self-closed, right before a placeholder.
    document.body += "<w:p w:rsidR=\"00A14B2C\" w:rsidRDefault=\"00A14B2C\"/>";
    // If the self-closed tag before it were taken for an opening one, this paragraph's end tag
    // would be paired with it and the two would merge.
    document.body += wordParagraph(wordRun("{{date}}"));
    // A text box holding a placeholder, anchored in a paragraph that holds one too.
    document.body += wordParagraph(
        wordRun("Hors cadre {{date}} ")
        + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor>"
          "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
        + wordParagraph(wordRun("Cadre : {{lieu}}"))
        + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
          "</w:drawing></mc:Choice></mc:AlternateContent></w:r>");
    // Tracked formatting keeps the old properties inside the new ones.
    document.body += wordParagraph(
        wordRun("Suivi {{lieu}}", "<w:b/><w:rPrChange w:id=\"2\" w:author=\"A\"><w:rPr><w:i/>"
                                  "</w:rPr></w:rPrChange>"),
        "<w:jc w:val=\"both\"/><w:pPrChange w:id=\"1\" w:author=\"A\"><w:pPr><w:jc w:val=\"left\"/>"
        "</w:pPr></w:pPrChange>");
    // A nested table in a cell of an action row.
    document.body += wordTable({{wordParagraph(wordRun("{{action.qui}}"))
                                 + wordTable({{wordParagraph(wordRun("interne"))}})
                                 + wordParagraph(wordRun(""))}});
    TemplateFields fields;
    fields.values.insert("date", {"12/03/2025"});
    fields.values.insert("lieu", {"Lyon"});
    // Two actions make the filler copy a row that itself contains a row. Stopping at the inner
    // table's closing w:tr would cut the copy short, which the well-formedness check in fill()
    // would report.
    fields.actions = {{"Anne", "", ""}, {"Luc", "", ""}};
    const QString out = fill(document, fields);
    const QString body = QString::fromUtf8(entryOf(out, "word/document.xml"));
    EXPECT_TRUE(body.contains("<w:p w:rsidR=\"00A14B2C\" w:rsidRDefault=\"00A14B2C\"/>"));
    EXPECT_TRUE(body.contains("<w:txbxContent><w:p><w:r><w:t xml:space=\"preserve\">Cadre : Lyon<"));
    // The old w:pPr closes before the new one does; cutting at the first closing tag would lose
    // the end of the change record.
    EXPECT_TRUE(body.contains("<w:pPrChange w:id=\"1\" w:author=\"A\"><w:pPr><w:jc w:val=\"left\"/>"
                              "</w:pPr></w:pPrChange></w:pPr>"));
    EXPECT_TRUE(body.contains("</w:rPr></w:rPrChange></w:rPr><w:t xml:space=\"preserve\">Suivi Lyon<"));
    // Compares whole paragraphs, so the date must stand alone in its own; "Hors cadre 12/03/2025"
    // would not satisfy it.
    EXPECT_TRUE(paragraphs(out).contains("12/03/2025"));
}

// A bad byte must not make the fill fail. The byte 0xE9 announces a three-byte UTF-8 sequence, but
// "<" follows it, so the decoder puts in U+FFFD, written as EF BF BD.
TEST_F(DocxTemplateFillerTest, InvalidUtf8InAPartBecomesReplacementCharacter)
{
    WordDocument document = simpleDocument({"{{date}}"});
    // An ASCII marker takes the place of the bad byte until the XML has been serialized; the byte
    // is then swapped in at byte level, where no encoder can correct it.
    document.body += "<w:p><w:r><w:t>cafXYZ</w:t></w:r></w:p>";
    // A Latin-1 byte where UTF-8 was expected.
    const QByteArray docx = zipEntries({{"word/document.xml",
                                         document.documentXml().replace("cafXYZ", "caf\xE9")}});
    const QString templatePath = dir.filePath("latin.docx");
    ASSERT_TRUE(writeAll(templatePath, docx));
    const QString out = dir.filePath("out.docx");
    QString error;
    // No values are given and the archive holds a single part; neither is treated as an error.
    ASSERT_TRUE(fillTemplate(templatePath, TemplateFields(), out, error));
    EXPECT_TRUE(entryOf(out, "word/document.xml").contains("caf\xEF\xBF\xBD"));
}

TEST_F(DocxTemplateFillerTest, HugeValuesAndEmptyTemplate)
{
    WordDocument document = simpleDocument({"{{resume}}", "{{texte}}"});
    TemplateFields fields;
    // Two million two-byte characters, about 4 MB once encoded, in one paragraph.
    fields.values.insert("resume", {QString(2000000, QChar(u'é'))});
    QStringList text;
    for (int i = 0; i < 5000; ++i)
        text << QStringLiteral("Paragraphe %1 & <suite>").arg(i);
    fields.values.insert("texte", text);
    const QStringList read = paragraphs(fill(document, fields));
    // One paragraph from the long value plus 5000 from the list.
    ASSERT_EQ(read.size(), 5001);
    EXPECT_EQ(read.first().size(), 2000000);
    EXPECT_EQ(read.last(), "Paragraphe 4999 & <suite>");

    // With no paragraphs in the body, the supplied values have nowhere to go and the fill still
    // succeeds.
    EXPECT_TRUE(paragraphs(fill(WordDocument(), fields)).isEmpty());
}

// A failed fill must leave what stands at the output path as it was and name the path concerned:
// the template when reading fails, the output when writing fails.
TEST_F(DocxTemplateFillerTest, FailuresKeepTheEarlierReport)
{
    const QString out = dir.filePath("compte_rendu.docx");
    // Marker content that is not a zip, so that any write to this path would show.
    ASSERT_TRUE(writeAll(out, "rapport précédent"));

    // Malformed XML in a template part.
    const QString broken = dir.filePath("casse.docx");
    // The paragraph is still open when w:body closes, so the part cannot be parsed.
    ASSERT_TRUE(writeAll(broken, zipEntries({{"word/document.xml",
                                               "<w:document><w:body><w:p>{{date}}</w:body>"}})));
    QString error;
    EXPECT_FALSE(fillTemplate(broken, meetingFields(), out, error));
    EXPECT_EQ(error, QStringLiteral("modèle .docx illisible : ") + broken);
    EXPECT_EQ(readAll(out), QByteArray("rapport précédent"));

    // An output folder that does not exist.
    const QString templatePath = dir.filePath("modele.docx");
    ASSERT_TRUE(meetingTemplate().write(templatePath));
    const QString missing = dir.filePath("absent/compte_rendu.docx");
    // Cleared between calls so that an earlier message cannot satisfy the next comparison.
    error.clear();
    EXPECT_FALSE(fillTemplate(templatePath, meetingFields(), missing, error));
    EXPECT_EQ(error, QStringLiteral("écriture du compte rendu .docx impossible : ") + missing);

    // The output path is a folder: nothing can replace it.
    const QString folder = dir.filePath("dossier.docx");
    ASSERT_TRUE(QDir(dir.path()).mkdir("dossier.docx"));
    error.clear();
    EXPECT_FALSE(fillTemplate(templatePath, meetingFields(), folder, error));
    EXPECT_EQ(error, QStringLiteral("écriture du compte rendu .docx impossible : ") + folder);
    // The folder must not have been removed to make room for the file.
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A successful fill replaces the earlier file whole.
    error.clear();
    ASSERT_TRUE(fillTemplate(templatePath, meetingFields(), out, error));
    // A zip file starts with "PK", which the marker text does not.
    EXPECT_TRUE(readAll(out).startsWith("PK"));
}

// Neither a name with spaces nor an empty pair of braces is a placeholder, so their text stays
// instead of becoming empty.
TEST(SubstitutePlaceholdersTest, BracesWithoutPlaceholderKeepTheirText)
{
    TemplateFields fields;
    // The braces open in a bold run and close in a plain one. The text is unchanged, yet the runs
    // are merged and take the first run's bold.
    const QString xml = wordParagraph(wordRun("{{", "<w:b/>") + wordRun("date du jour}} et {{}}"));
    EXPECT_EQ(substitutePlaceholders(xml, fields),
              "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">{{date du jour}} et {{}}"
              "</w:t></w:r></w:p>");
    // Empty property strings produce no w:pPr or w:rPr element. The newline becomes a break,
    // double quotes are escaped and the apostrophe is left alone.
    EXPECT_EQ(buildParagraph(QString(), QString(), "a\n\"b\"'"),
              "<w:p><w:r><w:t xml:space=\"preserve\">a</w:t><w:br/><w:t xml:space=\"preserve\">"
              "&quot;b&quot;'</w:t></w:r></w:p>");
}

} // namespace
