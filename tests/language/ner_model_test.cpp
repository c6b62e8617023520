// Cases of the named-entity model on the stand-in network: loading and its failures, the
// words, the windows, the spans, and outputs of the wrong shape.
#include "language/ner_model.h"

#include "ner_support.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Span = std::pair<QString, int>;  // text of the span, category

// Gives each test its own loaded model. The tests reach through it to buildWords() and the
// tokenizer as well as detect(), so the steps before the network can be checked apart from its
// output.
class StandInModel : public testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs on a model
        // that did not load.
        ASSERT_TRUE(model.load(standInConfig(), error)) << error.toStdString();
    }

    // The spans of the text as (span text, category).
    std::vector<Span> spansOf(const QString& text)
    {
        QList<NerSpan> spans;
        QString error;
        EXPECT_TRUE(model.detect(text, spans, error)) << error.toStdString();
        std::vector<Span> result;
        // Start and length count QString characters of the original text, not words or tokens, so
        // mid() gives back exactly what was written, inner blanks included.
        for (const NerSpan& span : spans)
            result.emplace_back(text.mid(span.start, span.length), span.category);
        return result;
    }

    NerModel model;
};

// --- loading ---

TEST(NerModelLoad, FailuresKeepTheirMessages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The QFile closes when the lambda returns, which flushes the bytes before load() reads the
    // file. The files vanish with the temporary folder at the end of the test.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString noLabels = write("no_labels.json", R"({"id2label": {}})");
    const QString notJson = write("not_json.json", "id2label");
    const QString labelList = write("list.json", R"({"id2label": ["O", "B-PER"]})");
    const QString bpe = write("bpe.json", R"({"model": {"type": "BPE", "vocab": [["a", 0]]}})");
    const QString missing = dir.filePath(QStringLiteral("absent.json"));

    struct Case {
        const char* name;
        NerConfig config;
        QString error;              // exact, or the prefix when it ends with " : "
    };
    std::vector<Case> cases;
    auto with = [](auto change) {
        NerConfig config = standInConfig();
        change(config);
        return config;
    };
    const QString vocabularyError = QStringLiteral("vocabulaire du modèle de détection illisible : ");
    const QString labelsError = QStringLiteral("catégories du modèle de détection illisibles : ");
    cases.push_back({"missing_vocabulary", with([&](NerConfig& c) { c.vocabularyPath = missing; }),
                     vocabularyError + missing});
    cases.push_back({"bpe_vocabulary", with([&](NerConfig& c) { c.vocabularyPath = bpe; }), vocabularyError + bpe});
    cases.push_back({"missing_labels", with([&](NerConfig& c) { c.categoriesPath = missing; }),
                     labelsError + missing});
    cases.push_back({"empty_labels", with([&](NerConfig& c) { c.categoriesPath = noLabels; }),
                     labelsError + noLabels});
    cases.push_back({"labels_not_json", with([&](NerConfig& c) { c.categoriesPath = notJson; }),
                     labelsError + notJson});
    cases.push_back({"labels_as_array", with([&](NerConfig& c) { c.categoriesPath = labelList; }),
                     labelsError + labelList});
    cases.push_back({"missing_network", with([&](NerConfig& c) { c.modelPath = missing; }),
                     QStringLiteral("modèle de détection : ")});
    // The file exists and is readable but holds JSON, so this case gets past a mere check for
    // presence and fails when the network is parsed.
    cases.push_back({"network_not_onnx", with([&](NerConfig& c) { c.modelPath = standInFile("config.json"); }),
                     QStringLiteral("modèle de détection : ")});

    for (const Case& c : cases) {
        NerModel model;
        QString error;
        EXPECT_FALSE(model.load(c.config, error)) << c.name;
        // Errors about the network end in text that is not fixed here, so for them the test checks
        // the prefix and that something follows it. Vocabulary and label errors end in the path
        // and are compared whole.
        if (c.error.endsWith(QStringLiteral(" : ")))
            EXPECT_TRUE(error.startsWith(c.error) && error.size() > c.error.size()) << c.name << ": " << error.toStdString();
        else
            EXPECT_EQ(error, c.error) << c.name;
        // The list starts with a span to show that detect() empties it even when it fails. The
        // error string is left alone in that case: after a failed load the message worth showing
        // is the one load() gave, and detect() adds none of its own.
        QList<NerSpan> spans{{0, 1, NerCategory::Person}};
        QString untouched = QStringLiteral("inchangé");
        EXPECT_FALSE(model.detect(QStringLiteral("Jean"), spans, untouched)) << c.name;
        EXPECT_TRUE(spans.isEmpty()) << c.name;
        EXPECT_EQ(untouched, QStringLiteral("inchangé")) << c.name;
    }
}

TEST(NerModelLoad, ModelPathWithAccentsAndSpaces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("modèles de détection é"));
    ASSERT_TRUE(QDir().mkpath(folder));
    NerConfig config = standInConfig();
    // The folder and the file name both hold accents, and the folder also has spaces, so the path
    // must reach the runtime without being narrowed to ASCII. The vocabulary and labels stay at
    // their usual place.
    config.modelPath = QDir(folder).filePath(QStringLiteral("réseau.onnx"));
    ASSERT_TRUE(QFile::copy(standInFile("ner-test.onnx"), config.modelPath));

    NerModel model;
    QString error;
    ASSERT_TRUE(model.load(config, error)) << error.toStdString();
    QList<NerSpan> spans;
    ASSERT_TRUE(model.detect(QStringLiteral("Jean"), spans, error));
    EXPECT_EQ(spans.size(), 1);
}

TEST(NerModelLoad, FailedReloadKeepsTheSession)
{
    NerModel model;
    QString error;
    ASSERT_TRUE(model.load(standInConfig(), error)) << error.toStdString();
    NerConfig broken = standInConfig();
    // Only the network path is wrong; the vocabulary and labels are those of the first load.
    // load() reports the failure, yet the session already held goes on answering detect().
    broken.modelPath = standInFile("absent.onnx");
    EXPECT_FALSE(model.load(broken, error));
    QList<NerSpan> spans;
    EXPECT_TRUE(model.detect(QStringLiteral("Jean"), spans, error)) << error.toStdString();
    EXPECT_EQ(spans.size(), 1);
}

TEST(NerModelLoad, LabelCategoriesBySuffix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray json;
        QList<int> categories;
    };
    // The position in the list is the label index and the value its category, 0 meaning none. The
    // list is as long as the number of entries: indexes 0 and 5 make two places, so 5 falls
    // outside and place 1 stays 0. Matching looks at the end of the label and respects case:
    // "PERLOC" counts as LOC and gives 2, while "b-per", "PERSON" and "LOC-X" give 0, as does a
    // value that is not a string.
    const std::vector<Case> cases = {
        {"suffixes", R"({"id2label": {"0": "O", "1": "B-PER", "2": "I-LOC", "3": "ORG", "4": "B-MISC",
                         "5": "b-per", "6": "PERSON", "7": "LOC-X", "8": 3, "9": "PERLOC"}})",
         {0, 1, 2, 3, 4, 0, 0, 0, 0, 2}},
        {"index_out_of_range_ignored", R"({"id2label": {"0": "B-PER", "5": "I-LOC"}})", {1, 0}},
        {"negative_index_ignored", R"({"id2label": {"-1": "B-PER", "1": "I-ORG"}})", {0, 3}},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.json);
        file.close();
        NerConfig config = standInConfig();
        config.categoriesPath = path;
        NerModel model;
        QString error;
        // Loading succeeds whatever the number of labels; a count that does not fit the network
        // shows up later, in detect().
        EXPECT_TRUE(model.load(config, error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(model.labelCategories, c.categories) << c.name;
    }
}

// --- words ---

TEST_F(StandInModel, WordsAndTheirWordStartMark)
{
    const QString text = QStringLiteral("Jean-Marc d'Orléans, va-t-il ?  Oui!\tÉté 2024.");
    const QList<NerWord> words = model.buildWords(text);
    struct Expected {
        const char* word;
        bool prefix;
        bool sentenceEnd;
    };
    // A hyphen between letters stays inside the word, while the apostrophe and punctuation become
    // words of their own. The mark goes to a word at the start of the text or after a blank: "?"
    // has it because a space comes before, "!" does not. A comma ends no sentence.
    const std::vector<Expected> expected = {
        {"Jean-Marc", true, false}, {"d", true, false}, {"'", false, false},
        {"Orléans", false, false}, {",", false, false}, {"va-t-il", true, false},
        {"?", true, true}, {"Oui", true, false}, {"!", false, true}, {"Été", true, false},
        {"2024", true, false}, {".", false, true},
    };
    ASSERT_EQ(size_t(words.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const NerWord& word = words.at(int(i));
        const QString piece = QString::fromUtf8(expected[i].word);
        EXPECT_EQ(text.mid(word.start, word.length), piece) << i;
        // The expected ids come from the tokenizer itself, so the test checks which piece and
        // which mark buildWords() passes on, without fixing id numbers.
        EXPECT_EQ(word.tokenIds, model.tokenizer.encode(piece, expected[i].prefix)) << expected[i].word;
        EXPECT_EQ(word.sentenceEnd, expected[i].sentenceEnd) << expected[i].word;
    }
    // The stand-in knows "Orléans" only without the mark: one id.
    EXPECT_EQ(words.at(3).tokenIds.size(), 1);
}

TEST_F(StandInModel, LongWordKeepsItsFirst32Ids)
{
    const QString longWord = QStringLiteral("Jean") + QString(40, QLatin1Char('q'));
    const QList<NerWord> words = model.buildWords(longWord + QStringLiteral(" Dupont"));
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(model.tokenizer.encode(longWord, true).size(), 41);
    // The word makes 41 ids, one for "Jean" and one for each "q", and the last 9 are dropped. The
    // cut touches the ids alone: start and length still cover the whole word, which is why the
    // span below holds all of it.
    EXPECT_EQ(words.at(0).tokenIds, model.tokenizer.encode(longWord, true).mid(0, 32));
    // Its label is still read at its first token (the person piece).
    EXPECT_EQ(spansOf(longWord + QStringLiteral(" Dupont")),
              (std::vector<Span>{{longWord + QStringLiteral(" Dupont"), NerCategory::Person}}));
}

// The ids of a word depend on its text and on the mark, so ids kept for reuse must be looked up by
// both. "Dupont" comes here at the start, after a comma, after a full stop and after a space; ids
// reused by text alone would be wrong for some of these.
TEST_F(StandInModel, RepeatedWordsKeepTheIdsOfTheirOwnPosition)
{
    // The same written forms with and without the word-start mark, long ones cut each time.
    const QString longWord = QStringLiteral("Jean") + QString(40, QLatin1Char('q'));
    const QString text = QStringLiteral("Dupont,Dupont Dupont.Dupont d'Orléans Orléans ") + longWord
        + QLatin1Char(',') + longWord + QLatin1Char(' ') + longWord;
    const QList<NerWord> words = model.buildWords(text);
    ASSERT_EQ(words.size(), 14);
    for (const NerWord& word : words) {
        const QString piece = text.mid(word.start, word.length);
        // The mark is worked out again from the raw text, independently of buildWords(): first
        // character of the text, or a blank just before.
        const bool prefix = word.start == 0 || text.at(word.start - 1).isSpace();
        EXPECT_EQ(word.tokenIds, model.tokenizer.encode(piece, prefix).mid(0, kNerMaxWordIds))
            << piece.toStdString() << " at " << word.start;
    }
}

TEST_F(StandInModel, EmptyOrBlankTextHasNoSpan)
{
    for (const QString& text : {QString(), QStringLiteral(" \t\n  ")}) {
        // A text without words is a success with no result, not an error. The span put in
        // beforehand shows that the list is emptied rather than left as it was.
        QList<NerSpan> spans{{0, 1, NerCategory::Person}};
        QString error;
        EXPECT_TRUE(model.detect(text, spans, error));
        EXPECT_TRUE(spans.isEmpty());
    }
}

// --- windows ---

struct WindowCase {
    const char* name;
    int words;
    int idsPerWord;
    // Indexes of the words that close a sentence, counted from the start of the list and not from
    // the window.
    std::vector<int> sentenceEnds;
    int first;
    // One past the last word of the window, which is also where the next window starts.
    int end;
};

using case_table::operator<<;

class WindowEnd : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowEnd, EndsAtTheBudgetOrAfterTheLastSentenceEnd)
{
    const WindowCase& c = GetParam();
    QList<NerWord> words(c.words);
    // The value 7 has no meaning: windowEnd() counts ids and does not look at them. Being static,
    // it needs no loaded model.
    for (NerWord& word : words)
        word.tokenIds = QList<int64_t>(c.idsPerWord, 7);
    for (const int j : c.sentenceEnds)
        words[j].sentenceEnd = true;
    EXPECT_EQ(NerModel::windowEnd(words, c.first), c.end);
}

// A window takes whole words up to 400 ids. If words remain after that, it is shortened to end
// after the last sentence end, provided that lies beyond the middle of the words that fit. With
// 401 words of one id the middle is 200: an end at word 200 is ignored and the window stops at
// 400, an end at 201 gives 202. With 32 ids per word, 12 words make 384 and a 13th would make 416,
// so the end is 12. In the later window, words 400 to 799 fit, the middle is 600, and the end at
// 650 gives 651.
INSTANTIATE_TEST_SUITE_P(
    Budgets, WindowEnd,
    testing::ValuesIn(std::vector<WindowCase>{
        {"exactly_400_ids", 400, 1, {}, 0, 400},
        {"one_id_more", 401, 1, {}, 0, 400},
        {"last_fitting_word_ends_a_sentence", 401, 1, {300, 399}, 0, 400},
        {"sentence_end_in_second_half", 401, 1, {100, 250}, 0, 251},
        {"sentence_end_only_in_first_half", 401, 1, {150}, 0, 400},
        {"sentence_end_at_the_middle_does_not_count", 401, 1, {200}, 0, 400},
        {"sentence_end_just_after_the_middle", 401, 1, {201}, 0, 202},
        {"rest_fits", 401, 1, {}, 100, 401},
        {"words_of_32_ids", 20, 32, {}, 0, 12},
        {"words_of_32_ids_with_sentence_end", 20, 32, {9}, 0, 10},
        {"later_window", 900, 1, {650}, 400, 651},
        {"past_the_end", 3, 1, {}, 3, 3},
        {"no_words", 0, 1, {}, 0, 0},
    }),
    rowName);

TEST(WindowEndOneBigWord, WindowOfTwoWordsEndsAtTheBudget)
{
    QList<NerWord> words(3);
    words[0].tokenIds = QList<int64_t>(390, 7);
    words[0].sentenceEnd = true;
    words[1].tokenIds = QList<int64_t>(20, 7);
    words[2].tokenIds = QList<int64_t>(1, 7);
    // 390 + 20 = 410 ids exceed the budget, so the window holds the first word alone. The third
    // word would fit by its size, but words are taken in order and none is skipped.
    EXPECT_EQ(NerModel::windowEnd(words, 0), 1);
}

// --- spans ---

struct SpanCase {
    const char* name;
    QString text;
    std::vector<Span> spans;
};

// StandInModel already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Detect : public StandInModel, public testing::WithParamInterface<SpanCase> {};

TEST_P(Detect, SpansOfConsecutiveWords)
{
    EXPECT_EQ(spansOf(GetParam().text), GetParam().spans);
}

#define L QStringLiteral
// Plain ints, to match the second member of Span.
constexpr int per = NerCategory::Person;
constexpr int loc = NerCategory::Location;
constexpr int org = NerCategory::Organisation;
constexpr int misc = NerCategory::Misc;

INSTANTIATE_TEST_SUITE_P(
    Texts, Detect,
    testing::ValuesIn(std::vector<SpanCase>{
        {"begin_and_inside_labels_merge", L("Jean Dupont a vu Marie."), {{L("Jean Dupont"), per}, {L("Marie"), per}}},
        {"span_covers_the_blanks_between", L("Jean \t Dupont"), {{L("Jean \t Dupont"), per}}},
        {"punctuation_separates", L("Jean, Dupont"), {{L("Jean"), per}, {L("Dupont"), per}}},
        {"two_persons_in_a_row_form_one_span", L("Marie Jean"), {{L("Marie Jean"), per}}},
        {"title_and_name", L("Madame Dupont arrive"), {{L("Madame Dupont"), per}}},
        {"particle_inside", L("Pierre de Montval"), {{L("Pierre de Montval"), per}}},
        {"hyphenated_first_name", L("Jean-Marc est là"), {{L("Jean-Marc"), per}}},
        {"places", L("de Paris à Lyon"), {{L("de"), per}, {L("Paris"), loc}, {L("Lyon"), loc}}},
        {"categories_change", L("Jean Paris Renault Erasmus"),
         {{L("Jean"), per}, {L("Paris"), loc}, {L("Renault"), org}, {L("Erasmus"), misc}}},
        {"organisation_of_two_words", L("au Crédit Agricole."), {{L("Crédit Agricole"), org}}},
        {"elided_place_without_word_start_mark", L("d'Orléans"), {{L("Orléans"), loc}}},
        {"same_place_with_the_mark_is_not_known", L("à Orléans"), {}},
        {"case_matters", L("jean dupont"), {}},
        {"no_entity", L("le mot et le mot."), {}},
    }),
    rowName);

TEST_F(StandInModel, SpanMergesAcrossWindows)
{
    QStringList words;
    for (int i = 0; i < 399; ++i)
        words.append(QStringLiteral("mot"));
    words << QStringLiteral("Jean") << QStringLiteral("Dupont") << QStringLiteral("et")
          << QStringLiteral("Marie");
    const QString text = words.join(QLatin1Char(' '));
    const QList<NerWord> built = model.buildWords(text);
    // These two checks guard the layout the test depends on. The 399 filler words take indexes 0
    // to 398, "Jean" is 399 and "Dupont" 400, the first word of the second window. If a filler
    // word took more than one id, the border would move and the merge would no longer be tested.
    ASSERT_EQ(built.size(), 403);
    ASSERT_EQ(NerModel::windowEnd(built, 0), 400);  // "Jean" ends the first window

    EXPECT_EQ(spansOf(text), (std::vector<Span>{{QStringLiteral("Jean Dupont"), per},
                                                {QStringLiteral("Marie"), per}}));
}

TEST_F(StandInModel, ManyWindowsKeepTextOrder)
{
    QString text;
    // Each sentence has ten words with its full stop, so the 1200 words need at least three
    // windows of 400 ids. Two spans per sentence make the 240 expected below.
    for (int sentence = 0; sentence < 120; ++sentence)
        text += QStringLiteral("Le mot de Léa Martin chez Michelin mot mot. ");
    QList<NerSpan> spans;
    QString error;
    ASSERT_TRUE(model.detect(text, spans, error)) << error.toStdString();
    ASSERT_EQ(spans.size(), 240);
    int previousEnd = 0;
    for (int i = 0; i < spans.size(); ++i) {
        // A start before the previous end would mean a span out of order, or one reported twice
        // where two windows meet.
        EXPECT_GE(spans[i].start, previousEnd) << i;
        previousEnd = spans[i].start + spans[i].length;
        EXPECT_EQ(text.mid(spans[i].start, spans[i].length),
                  i % 2 == 0 ? QStringLiteral("de Léa Martin") : QStringLiteral("Michelin")) << i;
    }
}

TEST(NerModelInputs, TokenTypesGetZerosWhateverTheInputOrder)
{
    NerModel model;
    QString error;
    ASSERT_TRUE(model.load(standInConfig("ner-test-token-types.onnx"), error)) << error.toStdString();
    QList<NerSpan> spans;
    ASSERT_TRUE(model.detect(QStringLiteral("le mot de Jean Dupont à Paris"), spans, error));
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].category, NerCategory::Person);
    // The span starts at the "d" of "de", after "le mot " with its 7 characters, and "de Jean
    // Dupont" has 14. The positions thus agree with the ordinary network, where "de" also belongs
    // to the person.
    EXPECT_EQ(spans[0].start, 7);
    EXPECT_EQ(spans[0].length, 14);
    EXPECT_EQ(spans[1].category, NerCategory::Location);
}

// --- outputs the model cannot read ---

TEST(NerModelOutput, UnexpectedShapesFailEveryWindow)
{
    const QString message = QStringLiteral("modèle de détection : sortie inattendue (catégories de config.json ?)");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString twoLabels = dir.filePath(QStringLiteral("two_labels.json"));
    QFile file(twoLabels);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"id2label": {"0": "O", "1": "B-PER"}})");
    file.close();

    struct Case {
        const char* name;
        NerConfig config;
    };
    NerConfig labelMismatch = standInConfig();
    labelMismatch.categoriesPath = twoLabels;
    // All four configurations load; the mismatch can be seen only once the network has run. The
    // first three change the network, the last keeps the usual one and names fewer labels than it
    // scores. They share one message, which points at config.json as the likely cause.
    const std::vector<Case> cases = {
        {"two_dimensions", standInConfig("ner-test-flat.onnx")},
        {"fewer_positions_than_tokens", standInConfig("ner-test-short.onnx")},
        {"half_precision_scores", standInConfig("ner-test-half.onnx")},
        {"labels_of_config_do_not_match", labelMismatch},
    };
    for (const Case& c : cases) {
        NerModel model;
        QString error;
        ASSERT_TRUE(model.load(c.config, error)) << c.name << ": " << error.toStdString();
        QList<NerSpan> spans{{0, 1, NerCategory::Person}};
        EXPECT_FALSE(model.detect(QStringLiteral("Jean Dupont"), spans, error)) << c.name;
        EXPECT_EQ(error, message) << c.name;
        EXPECT_TRUE(spans.isEmpty()) << c.name;
        // A text without words runs no window.
        error.clear();
        // A true result on a blank text therefore says nothing about whether the network is
        // usable.
        EXPECT_TRUE(model.detect(QStringLiteral("  "), spans, error)) << c.name;
    }
}

} // namespace
