// The synthesis stage without a network: template choice, cache, notes, and a service that is down.
#include "pipeline/synthesis_stage.h"

#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "documents/report_content.h"
#include "language/personal_data_masker.h"
#include "language/summary_json.h"
#include "report_stage_fixture.h"
#include "support/log_capture.h"
#include "support/case_table.h"
#include "support/qt_printers.h"
#include "tools/documents/word_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs a synthesis stage against templates written to a temporary folder and a meeting store, then
// checks the chosen path, the report content and the log. The fixture prepares two services, the
// main one and the fallback, and no case here gets an answer from either. A test changes the
// settings, the meeting or the stored summary first, builds the stage next, and clears the capture
// just before the run when it counts log lines. Report texts and log lines are compared word for
// word, so rewording a message in the stage means changing it here too.
class SynthesisStageTest : public ::testing::Test, protected ReportStageFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // half-prepared meeting.
        ASSERT_TRUE(prepare({&settings.synthesis, &settings.synthesisFallback}, "synthesis"));
        meeting.participants = "Jean Dupont";
    }

    // Writes a one-paragraph document holding the text and returns the same path, so the caller
    // can compare it with the stage's choice. An existing file at that path is replaced, which is
    // how the broken meeting template is later repaired.
    QString writeTemplate(const QString& path, const QString& text)
    {
        EXPECT_TRUE(writeParagraphDocument(path, {text}));
        return path;
    }

    std::vector<std::string> loggedLines() const { return capture.lines(); }

    LogCapture capture;
};

// Adds templates from the lowest priority to the highest, so that a new one must win over those
// already there: none at first, then the user's default, then the meeting's own, first broken and
// then readable.
TEST_F(SynthesisStageTest, MeetingTemplateThenUserTemplateThenInstalledOne)
{
    SynthesisStage stage(settings, "prompt");
    QString path;
    QStringList fields;
    QString error;

    // The last place looked at lies beside the test program. A readable modele_defaut.docx in a
    // templates folder there would make the first call succeed and this test fail.
    const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath("templates/modele_defaut.docx");
    EXPECT_FALSE(stage.chooseTemplate(meeting, path, fields, error)) << "no template anywhere";
    EXPECT_EQ(path, installed);
    EXPECT_EQ(error, "modèle .docx illisible : " + installed);

    const QString user = writeTemplate(dir.filePath("templates/modele_defaut.docx"), "{{lieu}} {{resume}} {{objet}}");
    // The first call left its message here. Clearing it keeps that old text out of the output if
    // the next call fails.
    error.clear();
    ASSERT_TRUE(stage.chooseTemplate(meeting, path, fields, error)) << error.toStdString();
    EXPECT_EQ(path, user);

    const QString own = dir.filePath("20260305_140709/modele.docx");
    QDir().mkpath(QFileInfo(own).absolutePath());
    QFile broken(own);
    broken.open(QIODevice::WriteOnly);
    // Starts with the zip signature but has no archive behind it, so looking at the first bytes
    // would not be enough to turn it down.
    broken.write("PK\x03\x04 not really a zip");
    broken.close();
    ASSERT_TRUE(stage.chooseTemplate(meeting, path, fields, error));
    EXPECT_EQ(path, user) << "an unreadable meeting template falls back to the default";
    // A copy taken at this moment: the check on the last line further down has to fetch the lines
    // again.
    const auto logged = loggedLines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "réunion 20260305_140709 : modèle .docx illisible : " + own.toStdString()
                            + ", modèle par défaut utilisé"),
              logged.end());

    writeTemplate(own, "{{objet}} {{lieu}} {{objet}}");
    ASSERT_TRUE(stage.chooseTemplate(meeting, path, fields, error));
    EXPECT_EQ(path, own);
    EXPECT_EQ(fields, QStringList({"objet", "lieu"})) << "first appearance, once each";
    EXPECT_EQ(loggedLines().back(), "réunion 20260305_140709 : modèle " + QDir::toNativeSeparators(own).toStdString()
                                        + ", champs libres : objet, lieu");
}

// One run of the stage: what is set up beforehand, then the note, log lines and subtitle expected
// from it.
struct RunCase {
    const char* name;
    bool cached;
    bool useAi;
    std::string prompt;
    bool fallbackKey;
    QString note;                   // expected note; empty: none
    // One entry for each line logged about the meeting, in order, without the meeting prefix. An
    // empty list means that the run must log nothing about it.
    std::vector<std::string> lineStarts;
    QString subtitle;               // the report's subtitle afterwards
};

// The subtitle depends on both the text and the summary: raw text keeps its warning even when a
// cached summary is shown, and corrected text mentions a synthesis only if there is one.
const QString kSynthesisSubtitle = "Synthèse rédigée et texte corrigé automatiquement à partir de la transcription.";
const QString kRawSubtitle = "Texte brut de la transcription, sans relecture par une IA : il peut contenir des erreurs.";
const QString kCorrectedOnly = "Texte corrigé automatiquement à partir de la transcription.";

// WithParamInterface adds GetParam without a second ::testing::Test base, which TestWithParam
// would bring in beside the one inherited from SynthesisStageTest.
class SynthesisRunTest : public SynthesisStageTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(SynthesisRunTest, SummaryOrNote)
{
    const RunCase& c = GetParam();
    if (c.cached) {
        // Stored as JSON under the meeting's id, where the run is expected to find it instead of
        // asking the service.
        ReportSummary stored;
        stored.overview = "Résumé gardé";
        ASSERT_TRUE(MeetingStore(connection->database()).saveSummary(meeting.id, summaryToJson(stored)));
    }
    if (c.fallbackKey)
        settings.synthesisFallback.apiKey = "fallback-test";
    meeting.useAi = c.useAi;
    SynthesisStage stage(settings, c.prompt);
    PersonalDataMasker masker(nullptr, settings.privacy);
    ReportContent content = buildFinalReportContent(
        MeetingHeader{meeting.reference, "Réunion", meeting.participants, !c.useAi}, {"Intervenant 1 : bonjour."});
    capture.clear();
    // True in all the cases, even with both services down: a missing summary becomes a note in the
    // report and does not fail the stage.
    EXPECT_TRUE(stage.run(*connection, meeting, {}, masker, content));
    EXPECT_TRUE(content.hasSynthesis);
    EXPECT_EQ(content.note, c.note);
    EXPECT_EQ(content.subtitle, c.subtitle) << "the subtitle announces only what was written";
    if (c.cached) {
        EXPECT_EQ(content.summary.overview, "Résumé gardé");
    }
    const auto logged = loggedLines();
    std::vector<std::string> synthesisLines;
    for (const std::string& line : logged) {
        // rfind from position 0 can match only at the very start, so this keeps the meeting's own
        // lines and cuts their prefix: "réunion 20260305_140709 : synthèse par l'IA..." becomes
        // "synthèse par l'IA...".
        if (line.rfind("réunion 20260305_140709 : ", 0) == 0)
            synthesisLines.push_back(line.substr(std::string("réunion 20260305_140709 : ").size()));
    }
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(synthesisLines.size(), c.lineStarts.size());
    // Searches the whole line, not just its start: the fallback's entry begins with a comma
    // because the reason for leaving the main service comes before it.
    for (size_t i = 0; i < c.lineStarts.size(); ++i)
        EXPECT_NE(synthesisLines[i].find(c.lineStarts[i]), std::string::npos) << synthesisLines[i];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SynthesisRunTest,
    ::testing::Values(
        RunCase{"cached_summary_even_for_raw_text", true, false, "prompt", false, "", {}, kRawSubtitle},
        RunCase{"cached_summary", true, true, "prompt", false, "", {}, kSynthesisSubtitle},
        RunCase{"raw_text_asked", false, false, "prompt", false,
                "Pas de synthèse : texte brut demandé, sans IA en ligne.", {}, kRawSubtitle},
        RunCase{"no_prompt", false, true, "", false, "Synthèse indisponible : l'IA n'est pas réglée.", {},
                kCorrectedOnly},
        RunCase{"service_down", false, true, "prompt", false, "Synthèse indisponible : le service n'a pas répondu.",
                {"synthèse par l'IA...", "synthèse impossible ("}, kCorrectedOnly},
        RunCase{"service_and_fallback_down", false, true, "prompt", true,
                "Synthèse indisponible : le service n'a pas répondu.",
                {"synthèse par l'IA...", ", synthèse par Claude (secours)...", "synthèse impossible ("},
                kCorrectedOnly}),
    rowName);

// A summary stored before the bounds held would be laid out at every attempt: it is set aside
// and the service asked again.
TEST_F(SynthesisStageTest, StoredSummaryPastAPageIsAskedForAgain)
{
    ReportSummary stored;
    // 7000 characters against a limit of 6000, the two figures quoted in the log line expected
    // below.
    stored.overview = QString(7000, QLatin1Char('x'));
    ASSERT_TRUE(MeetingStore(connection->database()).saveSummary(meeting.id, summaryToJson(stored)));
    SynthesisStage stage(settings, "prompt");
    PersonalDataMasker masker(nullptr, settings.privacy);
    ReportContent content;
    capture.clear();
    EXPECT_TRUE(stage.run(*connection, meeting, {}, masker, content));
    // Content starts out empty and the service gives no answer, so any text here could only come
    // from the summary that was set aside.
    EXPECT_TRUE(content.summary.overview.isEmpty());
    EXPECT_EQ(content.note, "Synthèse indisponible : le service n'a pas répondu.");
    const auto logged = loggedLines();
    // Guards the two indexed reads below. Further lines, such as the failure of the new request,
    // are allowed.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[0], "réunion 20260305_140709 : synthèse enregistrée écartée (réponse trop longue pour le compte "
                         "rendu (« resume » : 7000 caractères, 6000 au plus))");
    EXPECT_EQ(logged[1], "réunion 20260305_140709 : synthèse par l'IA...");
}

} // namespace
