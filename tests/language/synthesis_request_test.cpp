// The synthesis request: its message and schema as the stand-in service receives them, and
// the reading of the answer into the summary.
#include "language/synthesis_request.h"

#include "fake_llm_service.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Runs querySummary against a FakeLlmService, which replies with what was queued and keeps the
// requests it received. The message and schema tests go through send, which queues an empty answer
// and returns the request; the others queue an answer or a failure of their own and look at the
// summary and the error. The service must be running and the reply queued before querySummary is
// called. A failed query must leave the summary as it was.
const char kBaseSchema[] =
    R"({"additionalProperties":false,"properties":{"actions":{"items":{"additionalProperties":false,)"
    R"("properties":{"echeance":{"type":"string"},"qui":{"type":"string"},"quoi":{"type":"string"}},)"
    R"("required":["echeance","qui","quoi"],"type":"object"},"type":"array"},"decisions":{"items":)"
    R"({"type":"string"},"type":"array"},"points_en_suspens":{"items":{"type":"string"},"type":"array"},)"
    R"("resume":{"type":"string"}},"required":["actions","decisions","points_en_suspens","resume"],)"
    R"("type":"object"})";

using FieldPairs = QList<QPair<QString, QString>>;

class SynthesisRequestTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no query runs against a
    // service that did not start.
    void SetUp() override { ASSERT_TRUE(service.start()); }
    void TearDown() override { service.stop(); }

    // Sends input and returns what the service received.
    ReceivedRequest send(const SynthesisInput& input, bool openAi = false)
    {
        // The flag chooses both the envelope of the answer and the endpoint on the next line; the
        // two must agree for the client to read the reply. "{}" is the smallest answer that is
        // accepted, enough when only the request matters.
        service.enqueue({200, openAi ? openAiAnswer("{}") : anthropicAnswer("{}")});
        const LlmClient client(service.endpoint(openAi), "consigne de synthèse");
        ReportSummary summary;
        std::string error;
        EXPECT_TRUE(querySummary(client, input, summary, error)) << error;
        const auto requests = service.requests();
        // If nothing arrived, an empty request is returned, because back() on an empty container
        // is undefined; the comparisons in the caller then fail instead.
        return requests.empty() ? ReceivedRequest() : requests.back();
    }

    FakeLlmService service;
};

QString userMessage(const ReceivedRequest& request)
{
    return request.json()["messages"].toArray().last().toObject()["content"].toString();
}

// This is the place of the schema in a request to the Anthropic endpoint. With openAi set it lies
// under response_format, so that test follows its own path.
QJsonObject schemaOf(const ReceivedRequest& request)
{
    return request.json()["output_config"].toObject()["format"].toObject()["schema"].toObject();
}

struct MessageCase {
    const char* name;
    SynthesisInput input;
    QString message;
};

using case_table::operator<<;

// The line starts with its own line break, so leaving it out leaves no blank line in the message.
// It must be defined before kMessages, which copies it during initialisation of the globals in
// this order.
const QString kFieldsLine =
    QStringLiteral("\nChamps libres du modèle à remplir dans « champs » : lieu, date_prochaine, animateur");
const QString kTurnsLine = QStringLiteral(
    "\nLe texte est découpé par prise de parole (« Intervenant N : ») : remplis « intervenants » "
    "selon la règle 11.");

// The message runs in a fixed order: instruction, persons present, free fields if there are some,
// the speaker rule if turns are marked, then the text. Participants are trimmed, and " \n " counts
// as not given, whereas the instruction keeps its spaces. Field names appear in template order and
// are not sorted.
const MessageCase kMessages[] = {
    {"blank_participants_not_given",
     {QStringLiteral("Rédige."), QStringLiteral(" \n "), {}, false, QStringLiteral("Le texte.")},
     QStringLiteral("Consigne de rédaction : Rédige.\nPersonnes présentes : (non précisées)"
                    "\n\nTexte de la réunion :\nLe texte.")},
    {"instruction_kept_participants_trimmed",
     {QStringLiteral("  Court.  "), QStringLiteral("  [PERSONNE_1], [PERSONNE_2] \n"), {}, false,
      QStringLiteral("T")},
     QStringLiteral("Consigne de rédaction :   Court.  \nPersonnes présentes : [PERSONNE_1], "
                    "[PERSONNE_2]\n\nTexte de la réunion :\nT")},
    {"free_fields_in_template_order",
     {QStringLiteral("R."), QStringLiteral("[PERSONNE_1]"),
      {QStringLiteral("lieu"), QStringLiteral("date_prochaine"), QStringLiteral("animateur")}, false,
      QStringLiteral("T")},
     QStringLiteral("Consigne de rédaction : R.\nPersonnes présentes : [PERSONNE_1]") + kFieldsLine
         + QStringLiteral("\n\nTexte de la réunion :\nT")},
    {"speaker_turns",
     {QStringLiteral("R."), QStringLiteral("[PERSONNE_1]"), {}, true,
      QStringLiteral("Intervenant 1 : bonjour.")},
     QStringLiteral("Consigne de rédaction : R.\nPersonnes présentes : [PERSONNE_1]") + kTurnsLine
         + QStringLiteral("\n\nTexte de la réunion :\nIntervenant 1 : bonjour.")},
    {"fields_then_turns",
     {QStringLiteral("R."), QStringLiteral("[PERSONNE_1]"),
      {QStringLiteral("lieu"), QStringLiteral("date_prochaine"), QStringLiteral("animateur")}, true,
      QStringLiteral("T")},
     QStringLiteral("Consigne de rédaction : R.\nPersonnes présentes : [PERSONNE_1]") + kFieldsLine
         + kTurnsLine + QStringLiteral("\n\nTexte de la réunion :\nT")},
};

// Adds the parameter to the shared fixture, so send and the running service are available to each
// row.
class SynthesisMessageTest : public SynthesisRequestTest,
                             public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SynthesisMessageTest, BuildsTheMessage)
{
    const ReceivedRequest sent = send(GetParam().input);
    EXPECT_EQ(userMessage(sent), GetParam().message);
    // The instructions given to LlmClient travel as the system text, apart from the user message.
    EXPECT_EQ(sent.json()["system"].toString(), "consigne de synthèse");
}

INSTANTIATE_TEST_SUITE_P(Messages, SynthesisMessageTest, ::testing::ValuesIn(kMessages),
                         rowName);

TEST_F(SynthesisRequestTest, BaseSchemaIsTheClosedSummaryObject)
{
    const ReceivedRequest sent = send({QStringLiteral("R."), QString(), {}, false, QStringLiteral("T")});
    // Text comparison works because QJsonObject writes its keys in ascending order. The schema
    // admits no member beyond the four, and all four are required.
    EXPECT_EQ(compactJson(schemaOf(sent)), kBaseSchema);
}

TEST_F(SynthesisRequestTest, FieldsAndSpeakersAddRequiredMembers)
{
    // Uses the OpenAI form, unlike the base schema test, so the schema is checked in both places
    // where it can be sent.
    const ReceivedRequest sent =
        send({QStringLiteral("R."), QString(),
              {QStringLiteral("lieu"), QStringLiteral("date_prochaine"), QStringLiteral("animateur")},
              true, QStringLiteral("T")},
             true);
    const QJsonObject schema =
        sent.json()["response_format"].toObject()["json_schema"].toObject()["schema"].toObject();
    // Array order counts in this comparison: the two added members stand at their alphabetical
    // place, not at the end.
    EXPECT_EQ(schema["required"].toArray(),
              (QJsonArray{"actions", "champs", "decisions", "intervenants", "points_en_suspens", "resume"}));
    const QJsonObject fields = schema["properties"].toObject()["champs"].toObject();
    // Here the names are sorted, "animateur" before "lieu", although the message lists the same
    // fields in template order. Each field is required, which asks the model for a value even when
    // it has nothing to say.
    EXPECT_EQ(compactJson(fields),
              R"({"additionalProperties":false,"properties":{"animateur":{"type":"string"},)"
              R"("date_prochaine":{"type":"string"},"lieu":{"type":"string"}},)"
              R"("required":["animateur","date_prochaine","lieu"],"type":"object"})");
    EXPECT_EQ(compactJson(schema["properties"].toObject()["intervenants"].toObject()),
              R"({"items":{"additionalProperties":false,"properties":{"etiquette":{"type":"string"},)"
              R"("nom":{"type":"string"}},"required":["etiquette","nom"],"type":"object"},"type":"array"})");
}

struct AnswerCase {
    const char* name;
    QStringList freeFields;
    std::string answer;
    QString overview;
    // Only the number of actions is compared; their content is not checked by this table.
    int actions;
    FieldPairs fieldValues;
    FieldPairs speakerNames;
};

const QStringList kFields{QStringLiteral("lieu"), QStringLiteral("date_prochaine"),
                          QStringLiteral("animateur")};

// The field values come out as one pair per template field, in template order, whatever the answer
// holds. "Animateur" does not match "animateur", so that field is empty, and the unknown "autre"
// is dropped. With "lieu" given twice, the later "B" wins. If the template has no free fields,
// those in the answer are discarded, and members of the wrong type read as empty without failing
// the query.
const AnswerCase kAnswers[] = {
    {"fields_lined_up_with_the_template", kFields,
     R"({"resume":" Bilan. ","decisions":["D"],"actions":[{"qui":"A","quoi":"B","echeance":"C"}],)"
     R"("points_en_suspens":[],"champs":{"lieu":"Salle 2","Animateur":"X","autre":"Y"}})",
     QStringLiteral("Bilan."), 1,
     {{"lieu", "Salle 2"}, {"date_prochaine", ""}, {"animateur", ""}}, {}},
    {"last_pair_of_a_name_wins", kFields,
     R"({"champs":[["lieu","A"],["animateur","Z"],["lieu","B"]]})", QString(), 0,
     {{"lieu", "B"}, {"date_prochaine", ""}, {"animateur", "Z"}}, {}},
    {"no_free_fields_drops_answer_fields", {}, R"({"resume":"R","champs":{"lieu":"Salle 2"}})",
     QStringLiteral("R"), 0, {}, {}},
    {"speakers_read_blank_names_dropped", {},
     R"({"intervenants":[{"etiquette":"Intervenant 1","nom":"[PERSONNE_1]"},)"
     R"({"etiquette":"Intervenant 2","nom":"  "}]})",
     QString(), 0, {}, {{"Intervenant 1", "[PERSONNE_1]"}}},
    {"mistyped_members_read_empty", kFields, R"({"resume":5,"actions":"aucune","champs":"x"})",
     QString(), 0, {{"lieu", ""}, {"date_prochaine", ""}, {"animateur", ""}}, {}},
};

class SynthesisAnswerTest : public SynthesisRequestTest,
                            public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SynthesisAnswerTest, ReadsTheAnswer)
{
    const AnswerCase& c = GetParam();
    service.enqueue({200, anthropicAnswer(c.answer, 12)});
    const LlmClient client(service.endpoint(false), "consigne");
    ReportSummary summary;
    // This value and the pair below must be gone after the query, even in rows whose answer omits
    // those members.
    summary.overview = "ancien";
    summary.fieldValues = {{"vieux", "champ"}};
    std::string error;
    // The speaker flag is false, yet the row with "intervenants" expects its names: they are read
    // whenever the answer holds them.
    ASSERT_TRUE(querySummary(client, {"R.", "", c.freeFields, false, "T"}, summary, error)) << error;
    EXPECT_EQ(summary.overview, c.overview);
    EXPECT_EQ(summary.actions.size(), c.actions);
    EXPECT_EQ(summary.fieldValues, c.fieldValues);
    EXPECT_EQ(summary.speakerNames, c.speakerNames);
}

INSTANTIATE_TEST_SUITE_P(Answers, SynthesisAnswerTest, ::testing::ValuesIn(kAnswers),
                         rowName);

// An answer past what a page of minutes holds fails as a whole and leaves the summary.
struct BoundCase {
    const char* name;
    QJsonObject answer;
    // Compared as part of the message, so a row may give only the piece that matters.
    std::string error;      // empty: accepted
};

QString letters(qsizetype n)
{
    return QString(n, QLatin1Char('x'));
}

// Builds count strings of size letters each, so the total is their product: items(2, 3001) makes
// 6002 characters.
QJsonArray items(int count, qsizetype size)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(letters(size));
    return array;
}

// Two limits apply to an answer: 6000 characters for one member and 60 entries for a list. Sixty
// decisions of 100 letters reach both exactly and pass. Characters are summed over the whole
// member, so two decisions of 3001 fail though neither is too long alone, and an action adds "qui"
// to "quoi": 1 + 6000 = 6001. The speaker's label counts too, since a name of 6000 would fit by
// itself.
const BoundCase kBounds[] = {
    {"summary_of_a_page", {{"resume", letters(6000)}}, ""},
    {"summary_past_a_page", {{"resume", letters(6001)}},
     "réponse trop longue pour le compte rendu (« resume » : 6001 caractères, 6000 au plus)"},
    {"one_megabyte_word", {{"resume", letters(1 << 20)}}, "« resume » : 1048576 caractères"},
    {"sixty_decisions", {{"decisions", items(60, 100)}}, ""},
    {"sixty_one_decisions", {{"decisions", items(61, 1)}}, "« decisions » : 61 éléments, 60 au plus"},
    {"decisions_together_past_a_page", {{"decisions", items(2, 3001)}}, "« decisions » : 6002 caractères"},
    {"long_action", {{"actions", QJsonArray{QJsonObject{{"qui", "A"}, {"quoi", letters(6000)}}}}},
     "« actions » : 6001 caractères"},
    {"long_open_point", {{"points_en_suspens", items(1, 6001)}}, "« points_en_suspens »"},
    {"long_free_field", {{"champs", QJsonObject{{"lieu", letters(6001)}}}}, "« champs »"},
    {"long_speaker_name",
     {{"intervenants", QJsonArray{QJsonObject{{"etiquette", "Intervenant 1"}, {"nom", letters(6000)}}}}},
     "« intervenants »"},
};

class SynthesisBoundTest : public SynthesisRequestTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(SynthesisBoundTest, AnswerPastAPageFails)
{
    const BoundCase& c = GetParam();
    // The object is serialised and placed as text inside the envelope, as a model would return it.
    service.enqueue({200, anthropicAnswer(QJsonDocument(c.answer).toJson(QJsonDocument::Compact).toStdString())});
    const LlmClient client(service.endpoint(false), "consigne");
    ReportSummary summary;
    summary.overview = "ancien";
    std::string error;
    // A free field and speaker turns are both requested, so the rows for "champs" and
    // "intervenants" answer something that was asked for.
    const bool ok = querySummary(client, {"R.", "", {QStringLiteral("lieu")}, true, "T"}, summary, error);
    // An empty expected error means success, so one comparison covers the accepted and the refused
    // rows.
    EXPECT_EQ(ok, c.error.empty()) << error;
    if (!ok) {
        EXPECT_THAT(error, ::testing::HasSubstr(c.error));
        EXPECT_EQ(summary.overview, "ancien");
        // Nothing may be written before the limits are checked: a partly filled summary would show
        // here as field values.
        EXPECT_TRUE(summary.fieldValues.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, SynthesisBoundTest, ::testing::ValuesIn(kBounds), rowName);

TEST_F(SynthesisRequestTest, FailedRequestLeavesTheSummary)
{
    // The cases differ in where the query fails: an HTTP error, for instance, or a reply that
    // arrives well but holds an array where an object is needed.
    const struct {
        FakeReply reply;
        QString key;
        std::string error;
    } failures[] = {
        {{500, R"({"error":{"message":"panne"}})"}, QStringLiteral("sk-test-0123456789"),
         "Claude : HTTP 500 panne"},
        {{200, anthropicAnswer("[]")}, QStringLiteral("sk-test-0123456789"),
         "réponse de Claude illisible : []"},
        {{200, anthropicAnswer(R"({"resume":"R"})")}, QString(), "Claude : HTTP 200 "},
    };
    // The loop shares one service, so each round queues its own reply; the summary is new each
    // time and shows changes from that round alone.
    for (const auto& failure : failures) {
        service.enqueue(failure.reply);
        const LlmClient client(service.endpoint(false, failure.key), "consigne");
        ReportSummary summary;
        summary.overview = "ancien";
        summary.decisions = {"garder"};
        std::string error;
        EXPECT_FALSE(querySummary(client, {"R.", "", kFields, true, "T"}, summary, error));
        // Only the beginning is compared, which leaves the rest of the message free to change.
        EXPECT_THAT(error, ::testing::StartsWith(failure.error));
        EXPECT_EQ(summary.overview, "ancien");
        EXPECT_EQ(summary.decisions, QStringList{"garder"});
        // The template fields were requested, but their empty pairs must not appear after a
        // failure; they are lined up only for an accepted answer.
        EXPECT_TRUE(summary.fieldValues.isEmpty());
    }
}

} // namespace
