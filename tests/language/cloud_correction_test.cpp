// Cloud correction runs and their proper-name pass against a stand-in service on loopback.
#include "language/cloud_correction.h"
#include "language/proper_name_check.h"

#include "fake_llm_service.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Lines = std::vector<std::string>;

// Runs verifyProperNames and correctTextWithLlm against a scripted local service and checks the
// text, notes, counters and requests that result. Replies are queued in the order the code asks
// for them: a correction run sends the proper-name request first and then one request per batch,
// so requests[0] is the name pass and requests[k + 1] is batch k. Small helpers build the JSON of
// the answers, and userMessage and sentSchema read back what was sent. Googletest makes a new
// fixture for each test, so replies and recorded requests do not carry over.
std::string namesAnswer(const QJsonArray& names, int tokens = 4)
{
    return anthropicAnswer(compactJson(QJsonObject{{"noms", names}}), tokens);
}

// Uses the two keys that the name request's schema requires; a row that needs one of them missing
// builds its object by hand.
QJsonObject pair(const char* written, const char* right)
{
    return QJsonObject{{"ecrit", written}, {"nom_juste", right}};
}

// Returns the bare content without an answer envelope, so the caller adds the envelope and chooses
// the token count.
std::string correctionsJson(const QJsonArray& corrections)
{
    return compactJson(QJsonObject{{"corrections", corrections}});
}

// Uses the keys of the correction schema, which differ from those of a name pair.
QJsonObject fix(const char* before, const char* after)
{
    return QJsonObject{{"avant", before}, {"apres", after}};
}

// n words "motK" joined by spaces: one sentence, one piece when n <= 150.
std::string words(int n, const std::string& stem = "mot")
{
    std::string text;
    for (int k = 0; k < n; ++k)
        text += (k ? " " : "") + stem + std::to_string(k);
    return text;
}

std::string joinParagraphs(const Lines& paragraphs)
{
    std::string text;
    // The separator depends on the text so far and not on an index, so leading empty paragraphs
    // add nothing: "", "a" gives "a".
    for (const std::string& paragraph : paragraphs)
        text += (text.empty() ? "" : "\n\n") + paragraph;
    return text;
}

// The user message and system prompt of a request in either dialect.
QString userMessage(const ReceivedRequest& request)
{
    // Taking the last message works for both dialects: the OpenAI form puts the system prompt
    // first in this list, the other one sends it in a separate "system" member.
    const QJsonArray messages = request.json().value("messages").toArray();
    return messages.last().toObject().value("content").toString();
}

std::string sentSchema(const ReceivedRequest& request)
{
    const QJsonObject body = request.json();
    // The presence of output_config tells the dialects apart; in the OpenAI form the schema lies
    // under response_format and json_schema.
    const QJsonObject schema = body.contains("output_config")
        ? body["output_config"].toObject()["format"].toObject()["schema"].toObject()
        : body["response_format"].toObject()["json_schema"].toObject()["schema"].toObject();
    // QJsonObject keeps its keys sorted, so the text is stable and the expected schemas in the
    // tests have to list their keys alphabetically.
    return compactJson(schema);
}

class CloudCorrectionTest : public ::testing::Test {
protected:
    // A fatal failure here makes Googletest skip the test body, so no test runs without its
    // service; TearDown is still called.
    void SetUp() override { ASSERT_TRUE(service.start()); }
    void TearDown() override { service.stop(); }
    FakeLlmService service;
};

// --- Proper-name pass ---------------------------------------------------------------

TEST(ProperNamePromptTest, IsEightLinesOfTheFixedSize)
{
    // The first size counts UTF-8 bytes, the next one UTF-16 units. The difference of 35 comes
    // from non-ASCII characters: an accented letter such as é takes one byte more than its single
    // unit, the ellipsis two more. An edit of the prompt has to update both numbers.
    EXPECT_EQ(properNamePrompt.size(), 1040u);
    const QString prompt = QString::fromStdString(properNamePrompt);
    EXPECT_EQ(prompt.size(), 1005);
    const QStringList lines = prompt.split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_TRUE(lines[0].startsWith("Tu relis la transcription automatique"));
    EXPECT_TRUE(lines[7].contains(QStringLiteral("([PERSONNE_1], [LIEU_2]\u2026)")));
}

// One row: the service answers with names, the pass runs on text, and the other members are the
// expected result. notes holds only the lines the pass should add.
struct NameCase {
    const char* name;
    std::string text;
    QJsonArray names;
    std::string expectedText;
    Lines notes;
    // Counts pairs that changed the text, not places: three replaced Tagelo count as 1.
    int corrected;
};

using case_table::operator<<;

// Some rows rest on a detail. "Jean  Pierre Marie Paul" is too long because the double space
// yields an empty fifth part. Pairs work on the text left by the pair before: Tagelo becomes
// Taquelo, and the second pair then finds two Taquelo. "Bobo-Bobo" starts at offsets 0 and 5 of
// "Bobo-Bobo-Bobo", so the note says 2 although the matches overlap and only the first is
// replaced. A missing right form is reported before a short one, as the row with two blank forms
// shows.
const NameCase kNameCases[] = {
    {"same_wrong_form_three_times", "Tagelo a dit. Puis Tagelo est parti, Tagelo revient.",
     {pair("Tagelo", "Tachelo")}, "Tachelo a dit. Puis Tachelo est parti, Tachelo revient.",
     {"nom corrigé : « Tagelo » -> « Tachelo » (3 fois)"}, 1},
    {"absent_or_inside_a_longer_word", "Le Tagelomètre de Mme Tagelos.", {pair("Tagelo", "Tachelo")},
     "Le Tagelomètre de Mme Tagelos.", {}, 0},
    {"hyphen_and_comma_are_boundaries", "Vernale, Vernal-Est et Vernal, voilà.",
     {pair("Vernal", "Vernhal")}, "Vernale, Vernhal-Est et Vernhal, voilà.",
     {"nom corrigé : « Vernal » -> « Vernhal » (2 fois)"}, 1},
    {"case_sensitive", "Vernal parle.", {pair("vernal", "Vernhal")}, "Vernal parle.", {}, 0},
    {"two_characters_refused", "Ta parle.", {pair("Ta", "Tachelo")}, "Ta parle.",
     {"nom refusé : « Ta » -> « Tachelo » : forme trop courte ou identique"}, 0},
    {"identical_refused", "Tachelo parle.", {pair("Tachelo", "Tachelo")}, "Tachelo parle.",
     {"nom refusé : « Tachelo » -> « Tachelo » : forme trop courte ou identique"}, 0},
    {"case_only_is_not_identical", "tachelo parle.", {pair("tachelo", "Tachelo")},
     "Tachelo parle.", {"nom corrigé : « tachelo » -> « Tachelo » (1 fois)"}, 1},
    {"five_words_too_long", "x", {pair("Jean Pierre Marie Paul Louis", "Jean Pierre")}, "x",
     {"nom refusé : « Jean Pierre Marie Paul Louis » -> « Jean Pierre » : passage trop long"}, 0},
    {"double_space_is_an_extra_part", "x", {pair("Jean", "Jean  Pierre Marie Paul")}, "x",
     {"nom refusé : « Jean » -> « Jean  Pierre Marie Paul » : passage trop long"}, 0},
    {"missing_right_form", "Tagelo.",
     {QJsonObject{{"ecrit", "Tagelo"}}, QJsonObject{{"ecrit", ""}, {"nom_juste", "  "}}}, "Tagelo.",
     {"nom refusé : « Tagelo » -> «  » : nom juste absent de la réponse",
      "nom refusé : «  » -> «  » : nom juste absent de la réponse"}, 0},
    {"sounds_different", "Tagelo parle.", {pair("Tagelo", "Dupont")}, "Tagelo parle.",
     {"nom refusé : « Tagelo » -> « Dupont » : ne se prononce pas pareil"}, 0},
    {"pairs_applied_in_order", "Tagelo et Taquelo.",
     {pair("Tagelo", "Taquelo"), pair("Taquelo", "Tachelo")}, "Tachelo et Tachelo.",
     {"nom corrigé : « Tagelo » -> « Taquelo » (1 fois)",
      "nom corrigé : « Taquelo » -> « Tachelo » (2 fois)"}, 2},
    {"backslash_digit_inserted_as_written", "Tagelo parle.", {pair(" Tagelo ", "Tachelo\\1")},
     "Tachelo\\1 parle.", {"nom corrigé : « Tagelo » -> « Tachelo\\1 » (1 fois)"}, 1},
    {"self_overlapping_form_counted_per_start", "Bobo-Bobo-Bobo.",
     {pair("Bobo-Bobo", "Beaubo-Beaubo")}, "Beaubo-Beaubo-Bobo.",
     {"nom corrigé : « Bobo-Bobo » -> « Beaubo-Beaubo » (2 fois)"}, 1},
    {"placeholder_left_alone", "[PERSONNE_1] et Tagelo.", {pair("Tagelo", "Tachelo")},
     "[PERSONNE_1] et Tachelo.", {"nom corrigé : « Tagelo » -> « Tachelo » (1 fois)"}, 1},
    {"placeholder_never_renamed", "[PERSONNE_1] parle à [PERSONNE_2].", {pair("PERSONNE_1", "PERSONNE_2")},
     "[PERSONNE_1] parle à [PERSONNE_2].",
     {"nom refusé : « PERSONNE_1 » -> « PERSONNE_2 » : repère de donnée personnelle modifié"}, 0},
    {"name_into_a_placeholder_refused", "Tagelo parle.", {pair("Tagelo", "[lieu_3]")}, "Tagelo parle.",
     {"nom refusé : « Tagelo » -> « [lieu_3] » : repère de donnée personnelle modifié"}, 0},
    {"no_replacement_inside_a_placeholder", "[PERSONNE_1] et PERSONNE parlent.", {pair("PERSONNE", "PERSONNEL")},
     "[PERSONNE_1] et PERSONNEL parlent.", {"nom corrigé : « PERSONNE » -> « PERSONNEL » (1 fois)"}, 1},
    {"only_inside_placeholders_is_absent", "[LIEU_1], LIEU_2.", {pair("LIEU", "LIEUX")}, "[LIEU_1], LIEU_2.", {}, 0},
    {"empty_list", "Tagelo.", {}, "Tagelo.", {}, 0},
    {"direction_override_refused", "Tagelo parle.", {pair("Tagelo", "Tachelo\u202E")}, "Tagelo parle.",
     {"nom refusé : « Tagelo » -> « Tachelo<U+202E> » : caractère invisible ou de contrôle ajouté"}, 0},
    {"control_refused", "Tagelo parle.", {pair("Tagelo", "Tache\alo")}, "Tagelo parle.",
     {"nom refusé : « Tagelo » -> « Tache<U+0007>lo » : caractère invisible ou de contrôle ajouté"}, 0},
};

// Deriving from the fixture gives each row its own running service, which holds only the reply
// that row queued.
class ProperNameTest : public CloudCorrectionTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProperNameTest, ChecksAndReplaces)
{
    const NameCase& c = GetParam();
    service.enqueue({200, namesAnswer(c.names, 4)});
    std::string text = c.text;
    // The note and counters start with values of their own to show that the pass adds to what the
    // caller passes: tokens go from 100 to 104 with an answer of 4.
    Lines notes{"note précédente"};
    int corrected = 10;
    int tokens = 100;
    std::string error;
    ASSERT_TRUE(verifyProperNames(service.endpoint(false), "ctx", text, notes, corrected, tokens,
                                  error))
        << error;
    EXPECT_EQ(text, c.expectedText);
    Lines expectedNotes{"note précédente"};
    // A refused pair leaves a note even if its form is not in the text, as in the rows whose text
    // is "x". An accepted pair that finds nothing to replace leaves none, as in the case_sensitive
    // row.
    expectedNotes.insert(expectedNotes.end(), c.notes.begin(), c.notes.end());
    EXPECT_EQ(notes, expectedNotes);
    EXPECT_EQ(corrected, 10 + c.corrected);
    EXPECT_EQ(tokens, 104);
}

INSTANTIATE_TEST_SUITE_P(Names, ProperNameTest, ::testing::ValuesIn(kNameCases),
                         rowName);

TEST_F(CloudCorrectionTest, ProperNameRequestUsesItsOwnPromptAndSchema)
{
    service.enqueue({200, namesAnswer({})});
    std::string text = "Bonjour [PERSONNE_1].";
    Lines notes;
    int corrected = 0;
    int tokens = 0;
    std::string error;
    ASSERT_TRUE(verifyProperNames(service.endpoint(true), "Conseil ; termes : Tachelo", text,
                                  notes, corrected, tokens, error));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const QJsonArray messages = requests[0].json().value("messages").toArray();
    // In this dialect the system prompt is the first message; it has to be the fixed name prompt,
    // since this call is given no other.
    EXPECT_EQ(messages[0].toObject().value("content").toString().toStdString(), properNamePrompt);
    // The context goes in unchanged after its label, and the placeholder in the text is sent as it
    // stands.
    EXPECT_EQ(userMessage(requests[0]),
              QStringLiteral("Réunion : Conseil ; termes : Tachelo\n\nTexte :\nBonjour [PERSONNE_1]."));
    EXPECT_EQ(sentSchema(requests[0]),
              R"({"additionalProperties":false,"properties":{"noms":{"items":)"
              R"({"additionalProperties":false,"properties":{"ecrit":{"type":"string"},)"
              R"("nom_juste":{"type":"string"}},"required":["ecrit","nom_juste"],)"
              R"("type":"object"},"type":"array"}},"required":["noms"],"type":"object"})");
}

TEST_F(CloudCorrectionTest, FailedProperNameRequestChangesNothing)
{
    // Two kinds of failure: an HTTP error status, and a status 200 whose content is valid JSON but
    // an array where an object is needed.
    for (const FakeReply& reply : {FakeReply{503, R"({"error":{"message":"surcharge"}})"},
                                   FakeReply{200, anthropicAnswer("[1]")}}) {
        service.enqueue(reply);
        std::string text = "Tagelo parle.";
        // Starting values that are neither empty nor zero would reveal a reset as well as an
        // addition; the tokens stay at 3 even for the answer with status 200.
        Lines notes{"avant"};
        int corrected = 2;
        int tokens = 3;
        std::string error;
        EXPECT_FALSE(verifyProperNames(service.endpoint(false), "ctx", text, notes, corrected,
                                       tokens, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(text, "Tagelo parle.");
        EXPECT_EQ(notes, Lines{"avant"});
        EXPECT_EQ(corrected, 2);
        EXPECT_EQ(tokens, 3);
    }
}

TEST_F(CloudCorrectionTest, AnswerWithoutNamesArrayIsNoFailure)
{
    // The content is an object, so the request succeeds, and a noms member that is no array counts
    // as an empty list. The correction pass is stricter: there a list of the wrong type fails the
    // run.
    service.enqueue({200, anthropicAnswer(R"({"noms":"Tachelo"})")});
    std::string text = "Tagelo parle.";
    Lines notes;
    int corrected = 0;
    int tokens = 0;
    std::string error;
    EXPECT_TRUE(verifyProperNames(service.endpoint(false), "ctx", text, notes, corrected, tokens,
                                  error));
    EXPECT_EQ(text, "Tagelo parle.");
    EXPECT_THAT(notes, IsEmpty());
}

// --- Correction run -----------------------------------------------------------------

TEST_F(CloudCorrectionTest, RunGathersNamesCorrectionsAndRefusalsInOrder)
{
    service.enqueue({200, namesAnswer({pair("Tagelo", "Tachelo")}, 4)});
    // The leading space of " munissipal" checks that spacing survives: the log shows the form as
    // received, but the corrected text keeps the space between "conseil" and "municipal". The
    // second pair is refused because the two words sound different.
    service.enqueue({200, anthropicAnswer(correctionsJson({fix(" munissipal", "municipal"),
                                                           fix("demain", "hier")}),
                                          6)});
    const LlmClient client(service.endpoint(false), "consigne de correction");
    CorrectionOutcome outcome;
    std::string error;
    ASSERT_TRUE(correctTextWithLlm(client, "Conseil",
                                   "Bonjour Tagelo. Le conseil munissipal se réunit demain.",
                                   outcome, error))
        << error;

    EXPECT_THAT(outcome.pieces, ElementsAre("Bonjour Tachelo. Le conseil municipal se réunit demain."));
    // Lines of the name pass come first, then those of the batch in the order of its answer, with
    // accepted and refused pairs mixed.
    EXPECT_THAT(outcome.logLines,
                ElementsAre("nom corrigé : « Tagelo » -> « Tachelo » (1 fois)",
                            "corrigé : «  munissipal » -> « municipal »",
                            "refusé : « demain » -> « hier » : ne se prononce pas pareil"));
    // One name and one correction make 2; the tokens below add both answers, 4 + 6 = 10.
    EXPECT_EQ(outcome.corrections, 2);
    EXPECT_EQ(outcome.rejected, 1);
    EXPECT_EQ(outcome.tokens, 10);
    EXPECT_GT(outcome.seconds, 0.0);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].json().value("system").toString(), "consigne de correction");
    // The batch already holds Tachelo, so the name pass has to finish before batches are built.
    // "munissipal" is still there, as only this request's answer corrects it.
    EXPECT_EQ(userMessage(requests[1]),
              QStringLiteral("Réunion : Conseil\n\nTexte à vérifier :\n"
                             "Bonjour Tachelo. Le conseil munissipal se réunit demain."));
    EXPECT_EQ(sentSchema(requests[1]),
              R"({"additionalProperties":false,"properties":{"corrections":{"items":)"
              R"({"additionalProperties":false,"properties":{"apres":{"type":"string"},)"
              R"("avant":{"type":"string"}},"required":["avant","apres"],"type":"object"},)"
              R"("type":"array"}},"required":["corrections"],"type":"object"})");
}

TEST_F(CloudCorrectionTest, EmptyKeySendsNothingAndKeepsTheOutcome)
{
    const LlmClient client(service.endpoint(false, QString()), "consigne");
    CorrectionOutcome outcome;
    // The outcome is filled beforehand so that a reset or an addition would show; the error text
    // is preset for the same reason.
    outcome.pieces = {"déjà là"};
    outcome.logLines = {"ligne"};
    outcome.corrections = 5;
    outcome.tokens = 7;
    // Seconds is the one checked member that does change: the negative start shows that it is
    // written even when no request is sent.
    outcome.seconds = -1.0;
    std::string error = "erreur d'avant";
    EXPECT_FALSE(correctTextWithLlm(client, "ctx", "Un texte.", outcome, error));
    EXPECT_EQ(error, "erreur d'avant");
    EXPECT_THAT(service.requests(), IsEmpty());
    EXPECT_THAT(outcome.pieces, ElementsAre("déjà là"));
    EXPECT_THAT(outcome.logLines, ElementsAre("ligne"));
    EXPECT_EQ(outcome.corrections, 5);
    EXPECT_EQ(outcome.tokens, 7);
    EXPECT_GE(outcome.seconds, 0.0);
}

TEST_F(CloudCorrectionTest, EmptyTextAsksForNamesOnly)
{
    // One reply is enough: the name request goes out even for an empty text, but without pieces
    // there is no batch to send.
    service.enqueue({200, namesAnswer({}, 2)});
    const LlmClient client(service.endpoint(false), "consigne");
    CorrectionOutcome outcome;
    std::string error;
    EXPECT_TRUE(correctTextWithLlm(client, "ctx", "", outcome, error)) << error;
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_THAT(outcome.pieces, IsEmpty());
    EXPECT_THAT(outcome.logLines, IsEmpty());
    EXPECT_EQ(outcome.tokens, 2);
}

// One row: paragraphs are joined with blank lines into the text of a run.
struct BatchCase {
    const char* name;
    Lines paragraphs;
    // One entry per expected correction request, giving the number of pieces in its message; the
    // name request is not included.
    std::vector<int> piecesPerBatch;
};

// Each item holds a tab, so it is one word when only spaces separate and two when tabs do as well.
std::string tabbedWords(int n)
{
    std::string text;
    for (int k = 0; k < n; ++k)
        text += (k ? " " : "") + std::string("a") + std::to_string(k) + "\tb";
    return text;
}

// A batch closes once its words reach 800. Five pieces of 150 make 750, so a sixth is added and
// closes the batch at 900. In the tab row, 750 + 40 + 9 = 799 leaves the batch open, the next
// single word closes it at 800 with eight pieces, and the last word goes alone. If tabs separated
// words, the 40 items would count as 80 and close the batch at 830 after six pieces.
const BatchCase kBatchCases[] = {
    {"under_800_words_one_batch", {words(150), words(150), words(100)}, {3}},
    {"closes_after_sixth_piece_at_900",
     {words(150), words(150), words(150), words(150), words(150), words(150), words(100)}, {6, 1}},
    {"long_sentence_stands_alone", {words(850), words(150)}, {1, 1}},
    {"tab_does_not_separate_words",
     {words(150), words(150), words(150), words(150), words(150), tabbedWords(40), words(9), words(1),
      words(1)},
     {8, 1}},
};

class BatchTest : public CloudCorrectionTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, GroupsPiecesIntoBatches)
{
    const BatchCase& c = GetParam();
    service.enqueue({200, namesAnswer({})});
    // The queued reply serves the name request and the fallback every batch after it, so the setup
    // does not depend on the number of batches.
    service.setFallbackReply({200, anthropicAnswer(correctionsJson({}), 1)});
    const LlmClient client(service.endpoint(false), "consigne");
    CorrectionOutcome outcome;
    std::string error;
    const std::string text = joinParagraphs(c.paragraphs);
    ASSERT_TRUE(correctTextWithLlm(client, "ctx", text, outcome, error)) << error;

    const auto requests = service.requests();
    // The extra request is the name pass, which is also why batch k is read from requests[k + 1].
    ASSERT_EQ(requests.size(), c.piecesPerBatch.size() + 1);
    const QString head = QStringLiteral("Réunion : ctx\n\nTexte à vérifier :\n");
    for (size_t k = 0; k < c.piecesPerBatch.size(); ++k) {
        const QString message = userMessage(requests[k + 1]);
        ASSERT_TRUE(message.startsWith(head));
        // Pieces are separated by blank lines in the message, so the split counts them; the words
        // of these rows contain no line breaks.
        EXPECT_EQ(message.mid(head.size()).split(QStringLiteral("\n\n")).size(),
                  c.piecesPerBatch[k]) << "batch " << k;
    }
    // With empty correction lists the pieces have to reproduce the text: none lost, repeated or
    // moved between batches.
    EXPECT_EQ(joinParagraphs(outcome.pieces), text);
    // namesAnswer reports 4 tokens by default and each batch 1, so the row with batches of 6 and 1
    // pieces gives 6.
    EXPECT_EQ(outcome.tokens, 4 + int(c.piecesPerBatch.size()));
}

INSTANTIATE_TEST_SUITE_P(Batches, BatchTest, ::testing::ValuesIn(kBatchCases),
                         rowName);

TEST_F(CloudCorrectionTest, FailedThirdBatchFailsTheWholeRun)
{
    // Thirteen paragraphs give three batches: six paragraphs of about 150 words pass 800, so the
    // batches hold 6, 6 and 1. The replacement for the first one keeps its length, 3 + 147 = 150
    // words.
    Lines paragraphs(13, words(150));
    paragraphs[0] = "Le conseil munissipal. " + words(147);
    service.enqueue({200, namesAnswer({pair("Tagelo", "Tachelo")}, 4)});
    service.enqueue({200, anthropicAnswer(correctionsJson({fix("munissipal", "municipal")}), 5)});
    service.enqueue({200, anthropicAnswer(correctionsJson({}), 5)});
    service.enqueue({500, R"({"error":{"message":"quota dépassé"}})"});
    // The fallback would answer a repeated request, so the count of 4 below, one for names and
    // three for batches, shows that the failed batch is not sent again.
    service.setFallbackReply({200, anthropicAnswer(correctionsJson({}), 5)});
    const LlmClient client(service.endpoint(false), "consigne");
    CorrectionOutcome outcome;
    std::string error;
    EXPECT_FALSE(correctTextWithLlm(client, "ctx", "Tagelo. " + joinParagraphs(paragraphs),
                                    outcome, error));
    EXPECT_EQ(error, "Claude : HTTP 500 quota dépassé");
    EXPECT_EQ(service.requests().size(), 4u);
    // The name pass and two batches had succeeded with 4 + 5 + 5 tokens and two corrections, yet
    // none of it reaches the outcome: a run delivers everything or nothing but its duration.
    EXPECT_THAT(outcome.pieces, IsEmpty());
    EXPECT_THAT(outcome.logLines, IsEmpty());
    EXPECT_EQ(outcome.corrections, 0);
    EXPECT_EQ(outcome.rejected, 0);
    EXPECT_EQ(outcome.tokens, 0);
    EXPECT_GT(outcome.seconds, 0.0);
}

TEST_F(CloudCorrectionTest, FailedNamePassIsNotedAndTheRunGoesOn)
{
    // Unlike a failed batch, a failed name pass does not end the run. It leaves a log line with
    // the service's error, Tagelo stays as it was, and only the batch's 6 tokens count.
    service.enqueue({503, R"({"error":{"message":"surcharge"}})"});
    service.enqueue({200, anthropicAnswer(correctionsJson({fix("munissipal", "municipal")}), 6)});
    const LlmClient client(service.endpoint(false), "consigne");
    CorrectionOutcome outcome;
    std::string error;
    ASSERT_TRUE(correctTextWithLlm(client, "ctx", "Tagelo du conseil munissipal.", outcome, error));
    EXPECT_THAT(outcome.logLines,
                ElementsAre("noms propres non vérifiés : Claude : HTTP 503 surcharge",
                            "corrigé : « munissipal » -> « municipal »"));
    EXPECT_THAT(outcome.pieces, ElementsAre("Tagelo du conseil municipal."));
    EXPECT_EQ(outcome.corrections, 1);
    EXPECT_EQ(outcome.tokens, 6);
}

TEST_F(CloudCorrectionTest, EachBatchReportsItsOwnCorrections)
{
    // The first six paragraphs hold 900 words and fill one batch, so the short seventh falls into
    // a second. The misspelled word stands once in each.
    Lines paragraphs(7, words(150));
    paragraphs[0] = "Le conseil munissipal. " + words(147);
    paragraphs[6] = "Encore le munissipal.";
    service.enqueue({200, namesAnswer({})});
    // Both batches get the same answer, and each applies it to its own pieces. The log therefore
    // has two equal lines, which have to stay separate.
    service.setFallbackReply({200, anthropicAnswer(correctionsJson({fix("munissipal", "municipal")}), 1)});
    const LlmClient client(service.endpoint(false), "consigne");
    CorrectionOutcome outcome;
    std::string error;
    ASSERT_TRUE(correctTextWithLlm(client, "ctx", joinParagraphs(paragraphs), outcome, error));
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_THAT(outcome.logLines, ElementsAre("corrigé : « munissipal » -> « municipal »",
                                              "corrigé : « munissipal » -> « municipal »"));
    EXPECT_EQ(outcome.corrections, 2);
    EXPECT_EQ(outcome.pieces.back(), "Encore le municipal.");
}

struct UnreadableCase {
    const char* name;
    bool openAi;
    // What the model answers to the correction request, before it is wrapped for the dialect that
    // openAi selects.
    std::string content;
};

// Each content is a valid JSON object, so the request itself succeeds and the run fails only when
// it looks for the corrections array. The last row has the shape of a name answer.
const UnreadableCase kUnreadable[] = {
    {"anthropic_missing_list", false, R"({"autre":[]})"},
    {"anthropic_list_not_array", false, R"({"corrections":"aucune"})"},
    {"openai_missing_list", true, R"({"noms":[]})"},
};

class UnreadableListTest : public CloudCorrectionTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableListTest, FailsWithTheFixedText)
{
    const UnreadableCase& c = GetParam();
    // Wraps the content in the envelope of the row's dialect, so both replies match the endpoint
    // the client uses.
    const auto answer = [&](const std::string& content) {
        return c.openAi ? openAiAnswer(content, 3) : anthropicAnswer(content, 3);
    };
    // The name pass gets a valid empty list, so the failure checked below can only come from the
    // second answer.
    service.enqueue({200, answer(R"({"noms":[]})")});
    service.enqueue({200, answer(c.content)});
    const LlmClient client(service.endpoint(c.openAi), "consigne");
    CorrectionOutcome outcome;
    std::string error;
    EXPECT_FALSE(correctTextWithLlm(client, "ctx", "Un texte.", outcome, error));
    // The wording does not depend on the dialect: the OpenAI row expects the same text.
    EXPECT_EQ(error, "liste de corrections de Claude illisible");
    EXPECT_THAT(outcome.pieces, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lists, UnreadableListTest, ::testing::ValuesIn(kUnreadable),
                         rowName);

TEST_F(CloudCorrectionTest, NonObjectItemIsRefusedAsTooShort)
{
    service.enqueue({200, namesAnswer({})});
    // The number 5 is no object, so both of its forms read as empty. The item is refused like any
    // other pair that is too short, and the run goes on with the text unchanged; only a missing or
    // mistyped list fails it.
    service.enqueue({200, anthropicAnswer(R"({"corrections":[5]})")});
    const LlmClient client(service.endpoint(false), "consigne");
    CorrectionOutcome outcome;
    std::string error;
    ASSERT_TRUE(correctTextWithLlm(client, "ctx", "Un texte.", outcome, error)) << error;
    EXPECT_THAT(outcome.logLines, ElementsAre("refusé : «  » -> «  » : trop court"));
    EXPECT_EQ(outcome.rejected, 1);
    EXPECT_THAT(outcome.pieces, ElementsAre("Un texte."));
}

} // namespace
