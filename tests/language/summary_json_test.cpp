// Cases of the synthesis record: reading a model's answer, the stored text and its round trip.
#include "language/summary_json.h"

#include "support/qt_printers.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

// Feeds JSON to the readers, compares the resulting ReportSummary field by field, and compares the
// text of summaryToJson character by character. readSummary fills all but the speaker names, which
// readSpeakerNames reads from the same answer; summaryFromJson restores a whole stored record.
// This operator stands outside the unnamed namespace because QList compares its elements through
// argument-dependent lookup, which would not find it inside.
static bool operator==(const SummaryAction& a, const SummaryAction& b)
{
    return a.who == b.who && a.what == b.what && a.due == b.due;
}

namespace {

using Pairs = QList<QPair<QString, QString>>;

// A malformed literal is reported but does not stop the test, which goes on with an empty object;
// ASSERT cannot be used in a function that returns a value.
QJsonObject object(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Compares member by member; a member added to ReportSummary goes unchecked until it gets a line
// here.
void expectEqual(const ReportSummary& a, const ReportSummary& b)
{
    EXPECT_EQ(a.overview, b.overview);
    EXPECT_EQ(a.decisions, b.decisions);
    EXPECT_TRUE(a.actions == b.actions);
    EXPECT_EQ(a.openPoints, b.openPoints);
    EXPECT_TRUE(a.fieldValues == b.fieldValues);
    EXPECT_TRUE(a.speakerNames == b.speakerNames);
}

TEST(SummaryToJson, DefaultRecord)
{
    // Empty members are written too, so the stored text has the same six keys whatever the record
    // holds.
    EXPECT_EQ(summaryToJson(ReportSummary()),
              QStringLiteral(R"({"actions":[],"champs":[],"decisions":[],"intervenants":[],)"
                             R"("points_en_suspens":[],"resume":""})"));
}

TEST(SummaryToJson, MembersInAscendingKeyOrder)
{
    ReportSummary summary;
    summary.overview = QStringLiteral("Réunion « budget »\nsuite");
    summary.decisions = {QStringLiteral("d1")};
    summary.actions = {{QStringLiteral("Jean"), QStringLiteral("Écrire"), QStringLiteral("lundi")}};
    summary.openPoints = {QStringLiteral("p1"), QStringLiteral("p2")};
    // The spaces around the label must come out unchanged: the writer does not trim.
    summary.fieldValues = {{QStringLiteral(" lieu "), QStringLiteral("Lyon")}};
    summary.speakerNames = {{QStringLiteral("Intervenant 1"), QStringLiteral("Jean")}};
    // The ascending order also holds inside an action: echeance, qui, quoi. In the raw literal the
    // \n is a backslash and an n, the JSON escape of the line break, while accents and quotation
    // marks « » are written unescaped.
    EXPECT_EQ(summaryToJson(summary),
              QStringLiteral(R"({"actions":[{"echeance":"lundi","qui":"Jean","quoi":"Écrire"}],)"
                             R"("champs":[[" lieu ","Lyon"]],"decisions":["d1"],)"
                             R"("intervenants":[["Intervenant 1","Jean"]],"points_en_suspens":["p1","p2"],)"
                             R"("resume":"Réunion « budget »\nsuite"})"));
}

TEST(ReadStringList, KeepsNonEmptyTrimmedStrings)
{
    // Only "  oui  " survives, trimmed. The number, the null and the nested list are dropped
    // rather than turned into text.
    EXPECT_EQ(readStringList(object(R"({"a": ["", "   ", 3, "  oui  ", null, ["x"]]})").value("a")),
              QStringList{QStringLiteral("oui")});
    EXPECT_TRUE(readStringList(QJsonValue(QStringLiteral("pas une liste"))).isEmpty());
}

TEST(ReadSummary, ModelAnswerForms)
{
    ReportSummary summary;
    summary.speakerNames = {{QStringLiteral("Intervenant 2"), QStringLiteral("Paul")}};
    // An old value that the answer must replace, not extend.
    summary.decisions = {QStringLiteral("old")};
    readSummary(object(R"({
        "resume": "  Le point  ",
        "decisions": ["", " garder ", 1],
        "points_en_suspens": "non",
        "actions": ["texte", {"qui": " Anne ", "quoi": 5}, {}],
        "champs": {"b": " deux ", "a": 1}
    })"), summary);
    EXPECT_EQ(summary.overview, QStringLiteral("Le point"));
    EXPECT_EQ(summary.decisions, QStringList{QStringLiteral("garder")});
    // A string where a list belongs reads as an empty list, not as one item.
    EXPECT_TRUE(summary.openPoints.isEmpty());
    // Entries are not dropped: the bare string and the empty object each become an empty action,
    // so three entries give three actions. The number under "quoi" reads as empty.
    EXPECT_TRUE(summary.actions == (QList<SummaryAction>{{}, {QStringLiteral("Anne"), {}, {}}, {}}));
    // QJsonObject holds its keys sorted, so "a" comes before "b" although the answer has them the
    // other way round.
    EXPECT_TRUE(summary.fieldValues
                == (Pairs{{QStringLiteral("a"), QString()}, {QStringLiteral("b"), QStringLiteral("deux")}}));
    // Speaker names are read separately.
    EXPECT_TRUE(summary.speakerNames == (Pairs{{QStringLiteral("Intervenant 2"), QStringLiteral("Paul")}}));
}

TEST(ReadSummary, FieldsAsArrayOfPairs)
{
    ReportSummary summary;
    readSummary(object(R"({"resume": 12, "champs": [[" nom ", " valeur "], "texte", ["seul"], [1, 2]]})"),
                summary);
    EXPECT_TRUE(summary.overview.isEmpty());
    // In the array form the label keeps its spaces and only the value is trimmed. A malformed
    // entry still takes its place, with empty text for each side that is missing or no string.
    EXPECT_TRUE(summary.fieldValues == (Pairs{{QStringLiteral(" nom "), QStringLiteral("valeur")},
                                             {QString(), QString()},
                                             {QStringLiteral("seul"), QString()},
                                             {QString(), QString()}}));
}

TEST(ReadSummary, MissingMembersEmptyEveryList)
{
    ReportSummary summary;
    summary.overview = QStringLiteral("x");
    summary.fieldValues = {{QStringLiteral("a"), QStringLiteral("b")}};
    summary.actions = {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}};
    // An empty answer resets the record instead of keeping old values; it takes both readers to
    // clear all of it.
    readSummary(QJsonObject(), summary);
    readSpeakerNames(QJsonObject(), summary);
    expectEqual(summary, ReportSummary());
}

TEST(ReadSpeakerNames, PairsAndObjectsWithBothSides)
{
    ReportSummary summary;
    readSpeakerNames(object(R"({"intervenants": [
        ["Intervenant 1", "  "],
        {"etiquette": "  Intervenant 2 ", "nom": " Marie Curie "},
        {"etiquette": "Intervenant 3"},
        ["Intervenant 4", "Luc", "extra"],
        "Intervenant 5"
    ]})"), summary);
    // A pair needs both sides after trimming, so speakers 1, 3 and 5 disappear. Label and name are
    // both trimmed here, and the third element of the "Intervenant 4" entry is ignored.
    EXPECT_TRUE(summary.speakerNames == (Pairs{{QStringLiteral("Intervenant 2"), QStringLiteral("Marie Curie")},
                                              {QStringLiteral("Intervenant 4"), QStringLiteral("Luc")}}));
}

TEST(SummaryFromJson, RefusesWhatIsNoObject)
{
    ReportSummary summary;
    summary.overview = QStringLiteral("gardé");
    // Covers valid JSON of another type, text that is no JSON, an empty text and an object cut
    // short.
    for (const char* text : {"[]", "pas du json", "\"texte\"", "", "{\"resume\": "}) {
        EXPECT_FALSE(summaryFromJson(QString::fromUtf8(text), summary)) << text;
        // A refusal must leave the record as it was, so the caller keeps its earlier summary.
        EXPECT_EQ(summary.overview, QStringLiteral("gardé"));
    }
    // An empty object is a valid record: it is accepted and clears the overview kept so far.
    EXPECT_TRUE(summaryFromJson(QStringLiteral("{}"), summary));
    expectEqual(summary, ReportSummary());
}

TEST(SummaryFromJson, RecordFromTheReadersReadsBackEqual)
{
    ReportSummary summary;
    // Mixes both forms of speaker entry and includes an empty action, which must survive storage
    // as well.
    const QJsonObject answer = object(R"({
        "resume": " Budget validé. ",
        "decisions": ["Voter le budget", "Reporter l'audit"],
        "actions": [{"qui": "Jean", "quoi": "Envoyer le compte rendu", "echeance": "vendredi"}, {}],
        "points_en_suspens": ["Date du séminaire"],
        "champs": {"lieu": "Salle 2", "objet": " Budget "},
        "intervenants": [{"etiquette": "Intervenant 1", "nom": "Jean Dupont"}, ["Intervenant 2", "Anne"]]
    })");
    readSummary(answer, summary);
    readSpeakerNames(answer, summary);

    const QString stored = summaryToJson(summary);
    ReportSummary back;
    // Filled beforehand so that a reader that skipped this member would be noticed.
    back.overview = QStringLiteral("à remplacer");
    ASSERT_TRUE(summaryFromJson(stored, back));
    expectEqual(back, summary);
    // Writing the restored record again gives the same text, so repeated saving does not alter it.
    EXPECT_EQ(summaryToJson(back), stored);
}

} // namespace
