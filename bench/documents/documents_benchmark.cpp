// Report documents of a two-hour meeting (14,600 words in the turns of five speakers): PDF
// rendering with its page count, and Word template filling.
#include "documents/docx_template_filler.h"
#include "documents/pdf_report_writer.h"
#include "tools/documents/word_fixture.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include "bench_row.h"
#include "qt_benchmark_main.h"
#include "pdf_pages.h"

#include <benchmark/benchmark.h>

namespace {

// Builds one synthetic meeting report and times two ways of turning it into a document.
// meetingParagraphs makes the spoken text, meetingContent adds the synthesis around it, and that
// content goes straight to the PDF renderer or, through buildTemplateFields, to the filler of the
// Word template written by meetingTemplate. Content, fields and template are made before the timed
// loops, so only rendering or filling is measured. Fixed seeds and texts keep the input the same
// from run to run.
constexpr int kWords = 14600;              // 240 chunks of 30 s
constexpr int kSpeakers = 5;

// Speaker turns as the separation cuts a lively meeting: 6 to 31 words each, so that the
// spacing between paragraphs weighs on the page count as much as the words do.
QStringList meetingParagraphs()
{
    const QStringList vocabulary = QStringLiteral(
        "le conseil a examiné la proposition de budget pour l'année prochaine et les élus "
        "ont souhaité que chaque commission présente son rapport détaillé avant la séance "
        "de décembre afin que les habitants soient informés des travaux prévus à l'école")
                                       .split(QLatin1Char(' '));
    QStringList paragraphs;
    quint32 seed = 7;
    auto next = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32, and the shift keeps the upper 16 bits, which vary
        // better than the low ones and give a non-negative int for the remainders below. From seed
        // 7 the first draw is 52332, and 52332 % 26 = 20 makes a first turn of 26 words.
        seed = seed * 1103515245u + 12345u;
        return int(seed >> 16);
    };
    int word = 0;
    while (word < kWords) {
        QStringList words;
        // The length is drawn once per turn, while word runs on across turns. The second condition
        // cuts the last turn short, so the total is exactly kWords, speaker labels not counted.
        for (int i = 6 + next() % 26; i > 0 && word < kWords; --i, ++word)
            words << vocabulary.at(next() % vocabulary.size());
        // The size before the append picks the speaker: turns 1 to 5 go to speakers 1 to 5, and
        // turn 6 gives 5 % 5 + 1 = 1 again.
        paragraphs << QStringLiteral("Intervenant %1 : ").arg(paragraphs.size() % kSpeakers + 1)
                + words.join(QLatin1Char(' ')) + QLatin1Char('.');
    }
    return paragraphs;
}

ReportContent meetingContent()
{
    ReportContent content = buildFinalReportContent(
        MeetingHeader{QStringLiteral("20250312_143005"), QStringLiteral("Réunion"),
                      QStringLiteral("Anne Lévêque, Éric Martin, Luc Dupré"), false},
        meetingParagraphs());
    content.hasSynthesis = true;
    ReportSummary& summary = content.summary;
    summary.overview = QStringLiteral("Le conseil a examiné le budget.\nLes travaux de l'école "
                                      "commenceront en juin.");
    for (int i = 1; i <= 6; ++i) {
        summary.decisions << QStringLiteral("Décision numéro %1 adoptée à l'unanimité").arg(i);
        summary.openPoints << QStringLiteral("Point en suspens numéro %1").arg(i);
    }
    for (int i = 1; i <= 10; ++i)
        summary.actions.append({QStringLiteral("Personne %1").arg(i),
                                QStringLiteral("Préparer le dossier numéro %1").arg(i),
                                QStringLiteral("fin du mois")});
    summary.fieldValues = {{QStringLiteral("lieu"), QStringLiteral("Salle du conseil")}};
    summary.speakerNames = {{QStringLiteral("Intervenant 1"), QStringLiteral("Anne")}};
    // Called last, once both the paragraphs and the speaker names are in the content; of the five
    // speakers only the first has a name here.
    renameSpeakers(content);
    return content;
}

WordDocument meetingTemplate()
{
    WordDocument document;
    // The placeholder is split over two runs, the first one bold, as Word can store it after an
    // edit, so a search run by run would not find it.
    document.body += wordParagraph(wordRun("Date : {{", "<w:b/>") + wordRun("date}}"));
    document.body += wordParagraph(wordRun("Participants : {{participants}}"));
    document.body += wordParagraph(wordRun("{{resume}}"));
    document.body += wordParagraph(wordRun("{{decisions}}"));
    // A heading row, then a single row of action placeholders to serve the ten actions of the
    // content.
    document.body += wordTable({{wordParagraph(wordRun("Qui")), wordParagraph(wordRun("Quoi")),
                                 wordParagraph(wordRun("Échéance"))},
                                {wordParagraph(wordRun("{{action.qui}}")),
                                 wordParagraph(wordRun("{{action.quoi}}")),
                                 wordParagraph(wordRun("{{action.echeance}}"))}});
    document.body += wordParagraph(wordRun("{{points_en_suspens}}"));
    document.body += wordParagraph(wordRun("Lieu : {{lieu}}"));
    document.body += wordParagraph(wordRun("{{texte}}"));
    document.header = wordParagraph(wordRun("Compte rendu du {{date}}"));
    document.footer = wordParagraph(wordRun("{{lieu}}"));
    return document;
}

void renderEachIteration(benchmark::State& state, const ReportContent& content)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compte_rendu.pdf"));
    for (auto _ : state) {
        QString error;
        if (!renderReportPdf(content, path, error))
            state.SkipWithError(error.toStdString().c_str());
    }
    // Counted after the loop, outside the timing, from the file that the last iteration left at
    // the shared path; the directory and the file go when this function returns.
    state.counters["pages"] = pdfPageCount(path);
}

void BM_RenderReportPdf(benchmark::State& state)
{
    renderEachIteration(state, meetingContent());
    state.counters["words"] = kWords;
    tableRow(state, "PDF report", std::to_string(kWords) + " words, speaker turns", BenchSide::Ours);
}
BENCHMARK(BM_RenderReportPdf)->Unit(benchmark::kMillisecond)->Iterations(5);

// One word of the given length (6,000 characters: the bound of a synthesis field) in the summary,
// a decision, the three cells of an action or a paragraph of the text, as a service could write
// it: the layout cost of a run without a break opportunity, which grows with its square in a
// table cell.
void BM_RenderReportPdfUnbrokenWord(benchmark::State& state)
{
    ReportContent content = meetingContent();
    // Two short turns are kept so that the long word, not the meeting's text, dominates the time.
    content.paragraphs = content.paragraphs.mid(0, 2);
    QString word;
    // 7 and 26 have no common factor, so the word runs through all 26 letters (a, h, o, v, c...)
    // before it repeats.
    for (qsizetype i = 0; i < state.range(0); ++i)
        word.append(QChar(char16_t(u'a' + (i * 7) % 26)));
    switch (state.range(1)) {
    case 0: content.summary.overview = word; break;
    case 1: content.summary.decisions = {word}; break;
    case 2: content.summary.actions = {{word, word, word}}; break;
    default: content.paragraphs = {word}; break;
    }
    renderEachIteration(state, content);
    // Same order as the cases of the switch above; a new place needs an entry in both, since the
    // argument indexes this array directly.
    const char* const places[] = {"summary", "decision", "action", "paragraph"};
    tableRow(state, "PDF report",
             std::string(places[state.range(1)]) + " of one " + std::to_string(state.range(0)) + "-character word",
             BenchSide::Ours);
}
// Eight runs from the product of lengths and places, then the table cell alone at 50,000
// characters, where a cost growing with the square would be four times that of 25,000.
BENCHMARK(BM_RenderReportPdfUnbrokenWord)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->ArgsProduct({{6000, 25000}, {0, 1, 2, 3}})->Args({50000, 2});

void BM_FillTemplate(benchmark::State& state)
{
    const TemplateFields fields = buildTemplateFields(meetingContent());
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("modele.docx"));
    // Written once, before the loop; each iteration receives only its path and writes its result
    // to the same output file.
    meetingTemplate().write(templatePath);
    const QString out = dir.filePath(QStringLiteral("compte_rendu.docx"));
    for (auto _ : state) {
        QString error;
        if (!fillTemplate(templatePath, fields, out, error))
            state.SkipWithError(error.toStdString().c_str());
    }
    state.counters["words"] = kWords;
    tableRow(state, "Word template fill", std::to_string(kWords) + " words", BenchSide::Ours);
}
BENCHMARK(BM_FillTemplate)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object exists, because Qt picks its platform plugin when
    // that is constructed. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");   // documents are painted without a screen
    return runBenchmarksWith<QGuiApplication>(argc, argv);
}
