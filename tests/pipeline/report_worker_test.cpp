// The report worker's start: prompt texts read, model loading and the routing lines.
#include "pipeline/report_worker.h"

#include "pipeline/blocking_queue.h"
#include "support/log_capture.h"
#include "support/case_table.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

// Checks the log lines that a ReportWorker writes while loadModels picks its services, and the
// error it gives when that start fails. Each routing case alters a new AppSettings, after which
// the parameterised test builds the worker and compares the whole captured log with the expected
// lines. A separate test names local model files that don't exist and reads the returned error
// instead, and the last one pins how a meeting file's path is built.
struct RoutingCase {
    const char* name;
    std::function<void(AppSettings&, const QString& prompt)> configure;
    std::vector<std::string> expected;      // lines in order
};

class ReportWorkerRoutingTest : public ::testing::TestWithParam<RoutingCase> {
protected:
    QTemporaryDir dir;
    // gtest builds a new fixture object for each case, so lines logged by one case can't appear in
    // the next.
    LogCapture capture;
};

TEST_P(ReportWorkerRoutingTest, LogsWhoCorrectsAndSummarises)
{
    // A real, readable prompt file: a key alone doesn't select a remote service, as the last
    // routing case shows with a path that can't be read.
    const QString prompt = dir.filePath("consigne.txt");
    QFile file(prompt);
    file.open(QIODevice::WriteOnly);
    file.write("Corrige.");
    file.close();

    AppSettings settings;
    settings.dataDir = dir.path();
    settings.privacy.enabled = false;
    // Runs after the common settings and before the worker is built, so a case only states what
    // differs.
    GetParam().configure(settings, prompt);
    BlockingQueue queue;
    ReportWorker worker(settings, &queue);
    QString error;
    EXPECT_TRUE(worker.loadModels(error)) << error.toStdString();
    // Compares complete lists: an additional, missing or reordered line fails the case.
    EXPECT_EQ(capture.lines(), GetParam().expected);
}

const std::string kPrivacyOff = "attention : données personnelles envoyées telles quelles à l'IA ([confidentialite] actif=false)";

INSTANTIATE_TEST_SUITE_P(
    Settings, ReportWorkerRoutingTest,
    ::testing::Values(
        RoutingCase{"nothing_configured", [](AppSettings&, const QString&) {},
                    {kPrivacyOff, "correction par le modèle local seul", "synthèse indisponible (IA non réglée)"}},
        RoutingCase{"claude_for_both",
                    [](AppSettings& s, const QString& prompt) {
                        // The correction model isn't set here, so the expected line shows the
                        // default name, while the synthesis line shows the name set below.
                        s.correction.apiKey = s.synthesis.apiKey = "sk";
                        s.correctionPrompt = s.synthesisPrompt = prompt;
                        s.synthesis.model = "claude-synthese";
                    },
                    {kPrivacyOff, "correction par Claude (claude-sonnet-5-5), sans modèle local",
                     "synthèse par Claude (claude-synthese)"}},
        RoutingCase{"openai_with_claude_fallback",
                    [](AppSettings& s, const QString& prompt) {
                        s.correction.apiKey = "ok";
                        s.correction.openAiCompatible = true;
                        s.correction.model = "mistral-large-latest";
                        // A key on the fallback is enough to get the closing line about the
                        // backup; the synthesis has no key and stays unavailable.
                        s.correctionFallback.apiKey = "sk";
                        s.correctionPrompt = prompt;
                    },
                    {kPrivacyOff, "correction par mistral-large-latest (API compatible OpenAI), sans modèle local",
                     "synthèse indisponible (IA non réglée)", "Claude en secours si le service choisi ne répond pas"}},
        RoutingCase{"key_without_readable_prompt",
                    [](AppSettings& s, const QString&) {
                        s.correction.apiKey = "sk";
                        s.correctionPrompt = "/nonexistent/prompt.txt";
                    },
                    {kPrivacyOff, "correction par le modèle local seul", "synthèse indisponible (IA non réglée)"}}),
    rowName);

TEST(ReportWorkerStart, UnusableLocalModelStopsTheStart)
{
    QTemporaryDir dir;
    AppSettings settings;
    settings.dataDir = dir.path();
    settings.privacy.enabled = false;
    // Naming a model that can't be loaded is an error, whereas leaving the setting alone lets the
    // start succeed, as in "nothing_configured".
    settings.llamaModel = dir.filePath("absent.gguf");
    settings.llamaPrompt = dir.filePath("absent.txt");
    BlockingQueue queue;
    ReportWorker worker(settings, &queue);
    QString error;
    EXPECT_FALSE(worker.loadModels(error));
    EXPECT_EQ(error, "chargement du modèle ou de la consigne impossible : " + settings.llamaModel);
}

TEST(ReportFiles, PathsInTheMeetingFolder)
{
    // The reference appears twice, as the folder and as the start of the file name, with the
    // suffix appended unchanged.
    EXPECT_EQ(meetingFilePath("/d", "20260305_140709", "_brut.pdf"), "/d/20260305_140709/20260305_140709_brut.pdf");
}

} // namespace
