// Filled Word reports open in a real word processor: LibreOffice converts them to PDF and
// pdftotext finds the values, in the body, the action table, the header and the footer.
#include "documents/docx_template_filler.h"

#include "documents/docx_reader.h"
#include "documents/report_content.h"

#include "support/qt_printers.h"
#include "tool_runner.h"
#include "tools/documents/word_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a report template the way an editor really stores one: placeholders cut across runs,
// proofing marks between runs, and fields in the body, a table, the header and the footer. The
// matching values are in the meeting fields of the first test, so a placeholder renamed here has
// to be renamed there too.
WordDocument meetingTemplate()
{
    WordDocument document;
    document.body += wordParagraph(wordRun("Compte rendu", "<w:b/><w:sz w:val=\"32\"/>"),
                                   "<w:jc w:val=\"center\"/>");
    // One placeholder in two differently formatted runs: the bold one ends in "{{" and the italic
    // one begins with "date}}". The filler has to match over the run border for the PDF to show
    // "Date : 12/03/2025 à 14:30".
    document.body += wordParagraph(wordRun("Date : {{", "<w:b/>") + wordRun("date}}", "<w:i/>"));
    // Here the name itself is split, "partici" and "pants", with proofing marks as siblings of the
    // runs.
    document.body += wordParagraph(wordRun("Participants : ") + "<w:proofErr w:type=\"spellStart\"/>"
                                   + wordRun("{{partici") + wordRun("pants}}")
                                   + "<w:proofErr w:type=\"spellEnd\"/>");
    document.body += wordParagraph(wordRun("{{resume}}"));
    // This placeholder and the one above each receive two values, and the test looks for both of
    // them in the PDF.
    document.body += wordParagraph(wordRun("{{decisions}}"), "<w:ind w:left=\"360\"/>");
    // A heading row and a single row of action fields. The test supplies two actions and expects
    // the texts of both, so this one row has to be produced once for each action.
    document.body += wordTable({{wordParagraph(wordRun("Qui", "<w:b/>")),
                                 wordParagraph(wordRun("Quoi", "<w:b/>")),
                                 wordParagraph(wordRun("Échéance", "<w:b/>"))},
                                {wordParagraph(wordRun("{{action.") + wordRun("qui}}")),
                                 wordParagraph(wordRun("{{action.quoi}}")),
                                 wordParagraph(wordRun("{{action.echeance}}"))}});
    document.body += wordParagraph(wordRun("Points en suspens : {{points_en_suspens}}"));
    document.body += wordParagraph(wordRun("{{texte}}"));
    document.header = wordParagraph(wordRun("En-tête du {{", "<w:sz w:val=\"16\"/>") + wordRun("date}}"));
    // Blanks inside the braces are part of the case: "{{ lieu }}" has to be filled from the key
    // "lieu".
    document.footer = wordParagraph(wordRun("Pied : {{ lieu }}"));
    return document;
}

// Collects valid Word XML that defeats a simple search for start and end tags: an empty paragraph
// element, a paragraph inside another one, and property elements nested in their own change
// records.
WordDocument hostileTemplate()
{
    WordDocument document;
    // This paragraph closes itself, so it has no end tag. Code looking for the next "</w:p>" from
    // here would take the Résumé paragraph as part of this one.
    document.body += "<w:p w:rsidR=\"00A14B2C\" w:rsidRDefault=\"00A14B2C\"/>";
    document.body += wordParagraph(wordRun("Résumé : {{resume}}"));
    // The text box paragraph sits inside a run of the anchoring paragraph. Its "</w:p>" comes
    // first, so pairing the outer start tag with the first end tag would cut the outer paragraph
    // in the middle of the drawing.
    document.body += wordParagraph(
        wordRun("Ancre ")
        + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
          "<wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" "
          "relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
          "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>0"
          "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0"
          "</wp:posOffset></wp:positionV><wp:extent cx=\"3000000\" cy=\"600000\"/><wp:wrapNone/>"
          "<wp:docPr id=\"1\" name=\"Zone de texte 1\"/><a:graphic><a:graphicData "
          "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
          "<wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3000000\" "
          "cy=\"600000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr>"
          "<wps:txbx><w:txbxContent>"
        + wordParagraph(wordRun("Cadre : {{lieu}}"))
        + "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
          "</wp:anchor></w:drawing></mc:Choice></mc:AlternateContent></w:r>");
    // Tracked formatting keeps the old properties in a second w:pPr inside the first, so the first
    // "</w:pPr>" closes the inner element and not the paragraph's own properties.
    document.body += wordParagraph(
        wordRun("Suivi : {{lieu}}", "<w:b/><w:rPrChange w:id=\"2\" w:author=\"A\" "
                                    "w:date=\"2025-03-12T10:00:00Z\"><w:rPr/></w:rPrChange>"),
        "<w:jc w:val=\"both\"/><w:pPrChange w:id=\"1\" w:author=\"A\" w:date=\"2025-03-12T10:00:00Z\">"
        "<w:pPr><w:jc w:val=\"left\"/></w:pPr></w:pPrChange>");
    document.body += wordParagraph(wordRun("{{texte}}"));
    return document;
}

// The shipped template filled with a long meeting: many decisions and actions, a long text.
TemplateFields longMeeting()
{
    // The session id carries the date the report shows: 20250312_143005 is expected in the PDF as
    // "12/03/2025 à 14:30", without the seconds.
    ReportContent content = buildFinalReportContent(
        MeetingHeader{QStringLiteral("20250312_143005"), QStringLiteral("Réunion"), QStringLiteral("Anne, Éric"), false},
        {});
    ReportSummary& summary = content.summary;
    summary.overview = QStringLiteral("Le conseil examine le budget de l'année.");
    // Eight decisions and eight open points give the 16 bullets counted in the PDF; changing this
    // bound means changing that count.
    for (int i = 1; i <= 8; ++i) {
        summary.decisions << QStringLiteral("Décision numéro %1 adoptée.").arg(i);
        summary.openPoints << QStringLiteral("Point numéro %1 à revoir.").arg(i);
    }
    // The number of rows and the long sentence make the table run over several pages, which the
    // repeated heading check needs.
    for (int i = 1; i <= 60; ++i)
        summary.actions.append({QStringLiteral("Personne %1").arg(i),
                                QStringLiteral("Préparer le dossier numéro %1 pour la commission des finances et le "
                                               "transmettre aux élus").arg(i),
                                QStringLiteral("fin mars")});
    summary.fieldValues = {{QStringLiteral("lieu"), QStringLiteral("Salle du conseil")},
                           {QStringLiteral("prochaine_réunion"), QStringLiteral("2 avril")}};
    // The speaker number cycles through 1 to 5 starting at 2: i = 1 gives speaker 2, i = 4 gives
    // speaker 5 and i = 5 gives speaker 1.
    for (int i = 1; i <= 40; ++i)
        content.paragraphs << QStringLiteral("Intervenant %1 : le conseil poursuit l'examen du point %2.").arg(i % 5 + 1).arg(i);
    return buildTemplateFields(content);
}

// Takes three reports through the same steps: obtain a template, fill it, convert it and search
// the text of the PDF. Steps that later ones depend on use ASSERT, while the searches use EXPECT
// so that one run reports every missing value.
TEST(DocxLibreOfficeTest, FilledReportsConvertAndShowTheirValues)
{
    QTemporaryDir dir;
    TemplateFields meeting;
    meeting.values.insert("date", {"12/03/2025 à 14:30"});
    meeting.values.insert("participants", {"Anne Lévêque, Éric"});
    meeting.values.insert("resume", {"Le budget a été présenté.", "Les élèves sont satisfaits."});
    meeting.values.insert("decisions", {"Achat d'un vidéoprojecteur", "Sortie scolaire en juin"});
    meeting.values.insert("points_en_suspens", {"Horaires de la cantine"});
    meeting.values.insert("lieu", {"Mairie de Saint-Étienne"});
    meeting.values.insert("texte", {"Intervenant 1 : bonjour à tous.", "Intervenant 2 : merci."});
    meeting.actions = {{"Anne", "Commander le matériel", "vendredi"},
                       {"Éric", "Prévenir la mairie", "lundi"}};

    TemplateFields hostile;
    // Mixes markup characters, a control character that XML 1.0 forbids, a placeholder and a
    // closing tag in one value. The expected text keeps everything as plain characters except the
    // control character, and "{{date}}" coming from a value is not filled again.
    hostile.values.insert("resume", {QStringLiteral("a < b && \"c\" > d ") + QChar(0x01) +
                                     QStringLiteral("{{date}} </w:t>")});
    hostile.values.insert("lieu", {"Lyon"});
    // The empty middle value is kept between two others to show that the text after it still
    // reaches the report.
    hostile.values.insert("texte", {"Premier paragraphe.", "", "Troisième paragraphe."});

    struct Report {
        QString name;
        WordDocument document;
        TemplateFields fields;
        QStringList expected;
        QString templatePath;               // a template on disk instead of the document
    };
    const QList<Report> reports = {
        {"reunion", meetingTemplate(), meeting,
         {"Date : 12/03/2025 à 14:30", "Participants : Anne Lévêque, Éric",
          "Le budget a été présenté.", "Les élèves sont satisfaits.", "Achat d'un vidéoprojecteur",
          "Sortie scolaire en juin", "Anne", "Commander le matériel", "vendredi", "Éric",
          "Prévenir la mairie", "lundi", "Points en suspens : Horaires de la cantine",
          "Intervenant 1 : bonjour à tous.", "En-tête du 12/03/2025 à 14:30",
          "Pied : Mairie de Saint-Étienne"}},
        {"hostile", hostileTemplate(), hostile,
         {"Résumé : a < b && \"c\" > d {{date}} </w:t>", "Cadre : Lyon", "Suivi : Lyon",
          "Premier paragraphe.", "Troisième paragraphe."}},
        {"installe", WordDocument(), longMeeting(),
         {"Compte rendu de réunion · 12/03/2025 à 14:30", "Lieu : Salle du conseil",
          "Personnes présentes : Anne, Éric", "Décision numéro 8 adoptée.", "Point numéro 8 à revoir.",
          "Prochaine réunion 2 avril", "Personne 60", "Intervenant 1 : le conseil poursuit"},
         QStringLiteral(PLENORA_PROGRAM_DIR "/templates/modele_defaut.docx")},
    };

    QStringList outputs;
    for (const Report& report : reports) {
        QString templatePath = report.templatePath;
        if (templatePath.isEmpty()) {
            // The suffix keeps template and result apart in the shared directory:
            // reunion_modele.docx is read and reunion.docx is written.
            templatePath = dir.filePath(report.name + "_modele.docx");
            ASSERT_TRUE(report.document.write(templatePath));
        }
        const QString out = dir.filePath(report.name + ".docx");
        QString error;
        ASSERT_TRUE(fillTemplate(templatePath, report.fields, out, error)) << error.toStdString();
        outputs << out;
    }

    // One LibreOffice run converts every report, with a profile and home of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir.filePath("home"));
    // The temporary directory starts empty, so the home has to be created before the converter is
    // pointed at it.
    QDir().mkpath(dir.filePath("home"));
    const QString pdfDir = dir.filePath("pdf");
    const ToolResult converted = runTool(
        QStringLiteral("soffice"),
        QStringList{"-env:UserInstallation=file://" + dir.filePath("profil"), "--headless",
                    "--norestore", "--convert-to", "pdf", "--outdir", pdfDir} + outputs,
        240000, QByteArray(), environment);
    ASSERT_TRUE(converted.finished);
    ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();

    for (const Report& report : reports) {
        // The converter names each PDF after its input, so reunion.docx becomes reunion.pdf; the
        // report name links the two loops.
        const QString pdf = QDir(pdfDir).filePath(report.name + ".pdf");
        ASSERT_TRUE(QFile::exists(pdf)) << report.name.toStdString() << converted.out.toStdString();
        // Line breaks and repeated blanks become single spaces, so a value that wraps in the
        // layout is still found. Expected strings must therefore use single spaces.
        const QString text = pdfText(pdf).simplified();
        for (const QString& value : report.expected)
            EXPECT_TRUE(text.contains(value)) << report.name.toStdString() << ": " << value.toStdString()
                                              << "\n" << text.toStdString();
    }

    // The shipped template, page by page as LibreOffice lays it out: a page number in every
    // footer, and the action table's heading row again on each page it runs onto.
    const QString installed = QDir(pdfDir).filePath("installe.pdf");
    const int pages = pdfInfoField(installed, "Pages").toInt();
    // A missing or unreadable page count converts to 0 and fails here too, instead of silently
    // skipping the page loop.
    ASSERT_GE(pages, 3);
    EXPECT_EQ(pdfText(installed).count(QStringLiteral("•")), 16) << "decisions and open points are bulleted";
    int tablePages = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfPageText(installed, page).simplified();
        EXPECT_TRUE(text.contains(QStringLiteral("page %1 / %2").arg(page).arg(pages))) << page << text.toStdString();
        // Every action contains this phrase, so it marks the pages that hold table rows; the
        // heading is required only on those.
        if (!text.contains("Préparer le dossier numéro"))
            continue;
        ++tablePages;
        EXPECT_TRUE(text.contains("Qui Quoi Échéance")) << page << text.toStdString();
    }
    // Without this count the heading check above would also pass if no page, or just one, had
    // matched the action text.
    EXPECT_GE(tablePages, 2) << "sixty actions run over more than one page";
}

// Word repairs a document whose paragraph ids repeat; the filled shipped template has none twice.
TEST(DocxLibreOfficeTest, FilledShippedTemplateRepeatsNoParagraphId)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("rapport.docx");
    QString error;
    ASSERT_TRUE(fillTemplate(PLENORA_PROGRAM_DIR "/templates/modele_defaut.docx", longMeeting(), out, error))
        << error.toStdString();
    ZipEntries entries;
    ASSERT_TRUE(readZipEntries(out, entries, error));
    const QRegularExpression id(QStringLiteral("w14:paraId=\"([0-9A-Fa-f]+)\""));
    for (const auto& entry : entries) {
        // The list starts afresh for each archive entry: an id may occur in both the body and the
        // header, but not twice in one part.
        QStringList seen;
        for (auto match = id.globalMatch(QString::fromUtf8(entry.second)); match.hasNext();) {
            const QString value = match.next().captured(1);
            EXPECT_FALSE(seen.contains(value)) << entry.first.toStdString() << " " << value.toStdString();
            seen << value;
        }
    }
}

} // namespace
