// The report road of a two-hour meeting (240 chunks of transcript, about 19,000 words) in a
// Pipeline of this process, against an instant stand-in service and an aiosmtpd server with
// implicit TLS on 127.0.0.1: the time from the completion line to the raw-text mail accepted,
// then to the minutes accepted, and the resident memory of the road.
#include "common/meeting_format.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "fake_llm_service.h"
#include "pipeline/pipeline.h"
#include "support/log_capture.h"
#include "test_mail_server.h"

#include "process_memory.h"
#include "qt_benchmark_main.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// Runs a whole Pipeline on a meeting that is already transcribed and times its mails by watching
// the log. writeMeeting fills a fresh data folder, the pipeline's start picks the meeting up, and
// LogCapture passes each log line to a LineClock, which notes when the awaited texts first appear.
// The benchmark thread sleeps on that clock, then reads the durations and the memory. The mail
// server and the model service are started once and serve all rounds.
constexpr int kChunks = 240;
constexpr int kSegmentsPerChunk = 8;
const QString kReference = QStringLiteral("20250312_143000");

// A meeting whose 240 chunks are transcribed and whose last one has arrived: the next start's
// completion check finishes it.
void writeMeeting(const QString& dataDir)
{
    StoreConnection connection(meetingsDbPath(dataDir), QStringLiteral("bench_setup"));
    connection.open();
    MeetingStore store(connection.database());
    store.migrateSchema();
    int64_t meetingId = 0;
    bool inserted = false;
    store.insertMeeting(kReference, QStringLiteral("entreprise"), QStringLiteral("Compte rendu du comité"), meetingId,
                        inserted);
    const QStringList sentences = {
        QStringLiteral("Le comité a examiné la proposition de budget pour l'année prochaine."),
        QStringLiteral("Chaque commission présentera son rapport détaillé avant la séance de décembre."),
        QStringLiteral("Les habitants seront informés des travaux prévus à l'école et au gymnase."),
        QStringLiteral("La trésorière rappelle que les subventions doivent être demandées avant mars.")};
    QSqlDatabase database = connection.database();
    // One transaction for the 240 chunks, their 1,920 segments and the status changes, instead of
    // a commit for each statement.
    database.transaction();
    for (int index = 1; index <= kChunks; ++index) {
        int64_t chunkId = 0;
        // The rows all name the same file, which this function does not create: the text is
        // inserted directly and the status below marks the chunk as transcribed.
        store.insertChunk(meetingId, index, QDir(dataDir).filePath(kReference + "/absent.ogg"), 0, chunkId, inserted);
        for (int s = 0; s < kSegmentsPerChunk; ++s) {
            // Eight segments 3,750 ms apart span 30 seconds, each lasting 3,500 ms: in the first
            // chunk the last one runs from 26,250 to 29,750 ms. Shifting the sentence by the chunk
            // index makes neighbouring chunks begin differently.
            const int64_t start = int64_t(index - 1) * MeetingFormat::kChunkMs + s * 3750;
            store.insertSegment(chunkId, start, start + 3500, sentences.at((index + s) % sentences.size()));
        }
        store.setChunkStatus(chunkId, ChunkStatus::Transcribed);
    }
    database.commit();
    // Set once the chunks are committed as transcribed, so the meeting is complete as soon as its
    // last index is known.
    store.setLastIndex(meetingId, kChunks);
}

// Notes the time at which chosen texts first appear in the log and lets another thread wait for
// them. The mutex covers seen, which the logging side writes and the benchmark thread reads.
class LineClock {
public:
    void onLine(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // These have to match the program's log texts exactly, accents included; a changed wording
        // would show up as a wait that times out.
        for (const char* text : {"production des comptes rendus", "texte brut envoyé par mail",
                                 "compte rendu envoyé par mail", "compte rendu non envoyé", "texte brut non envoyé"}) {
            // Only the first sighting counts, so a repeated line does not move the time. That is
            // also why each round needs a new clock.
            if (line.find(text) != std::string::npos && !seen.count(text))
                seen[text] = std::chrono::steady_clock::now();
        }
        changed.notify_all();
    }
    bool waitFor(const char* text, int seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping, so a line logged before the call still counts.
        // Returns false when the time runs out.
        return changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return seen.count(text) != 0; });
    }
    double secondsBetween(const char* from, const char* to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Both texts must have been seen, since at() throws on a missing one.
        return std::chrono::duration<double>(seen.at(to) - seen.at(from)).count();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::chrono::steady_clock::time_point> seen;
};

void BM_ReportRoad(benchmark::State& state)
{
    TestCertificates certificates;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Adds the test authority to the process-wide default, so that TLS connections using that
    // default accept the local mail server's certificate. This has to happen before the pipeline
    // connects.
    configuration.addCaCertificates(certificates.caPath());
    QSslConfiguration::setDefaultConfiguration(configuration);
    MailServerProcess mail(QStringLiteral("aiosmtpd"), certificates);
    FakeLlmService llm;
    const QJsonObject synthesis{{"resume", "Le budget est présenté."},
                                {"decisions", QJsonArray{"Le budget est adopté."}},
                                {"actions", QJsonArray()},
                                {"points_en_suspens", QJsonArray()}};
    // The responder keeps a reference to synthesis, which therefore has to outlive the service's
    // last request.
    llm.setResponder([&](const ReceivedRequest& request) { return meetingModelReply(request, synthesis); });
    if (!certificates.ok() || mail.port() <= 0 || !llm.start()) {
        state.SkipWithError("the mail server or the stand-in service did not start");
        return;
    }

    double rawSeconds = 0;
    double finalSeconds = 0;
    double roadMegabytes = 0;
    for (auto _ : state) {
        // A new folder for each round, so the start finds one unfinished meeting and nothing from
        // the round before.
        QTemporaryDir data;
        writeMeeting(data.path());
        QDir(data.path()).mkpath(kReference);
        QDir(data.path()).mkpath(QStringLiteral("templates"));
        QFile::copy(QStringLiteral(PLENORA_PROGRAM_DIR "/templates/modele_defaut.docx"),
                    QDir(data.path()).filePath(QStringLiteral("templates/modele_defaut.docx")));
        AppSettings settings;
        settings.dataDir = data.path();
        settings.whisperModel = QStringLiteral(PLENORA_TEST_WHISPER_MODEL);
        settings.server.host = "127.0.0.1";
        settings.server.port = 0;
        settings.server.apiKey = "bench";
        // Separation and privacy are switched off, which keeps their time and memory out of the
        // figures.
        settings.diarization.enabled = false;
        settings.privacy.enabled = false;
        settings.correction = llm.endpoint(true);
        settings.synthesis = llm.endpoint(true);
        settings.correctionPrompt = QStringLiteral(PLENORA_SOURCE_DIR "/data/prompts/cleanup_system_claude.txt");
        settings.synthesisPrompt = QStringLiteral(PLENORA_SOURCE_DIR "/data/prompts/synthesis_system.txt");
        settings.smtp.host = QStringLiteral("127.0.0.1");
        settings.smtp.port = mail.port();
        settings.smtp.user = kTestMailUser;
        settings.smtp.password = kTestMailPassword;
        settings.mailFrom = kTestMailUser;
        settings.mailTo = QStringList{QStringLiteral("conseil@mairie.test")};

        // The order of these three matters: destruction runs backwards, so the pipeline goes first
        // and the clock, which the capture's callback refers to, goes last.
        LineClock clock;
        LogCapture capture([&clock](const std::string& line) { clock.onLine(line); });
        Pipeline pipeline(settings);
        QString error;
        if (!pipeline.start(error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        // Read after the start, so what the pipeline loaded by then belongs to the base and not to
        // the road.
        const double startMegabytes = statusMegabytes("VmRSS:");
        // The second wait begins once the first is met, so a round may take up to 180 seconds
        // before it counts as failed. A mail logged as not sent does not end the wait early.
        if (!clock.waitFor("texte brut envoyé par mail", 60) || !clock.waitFor("compte rendu envoyé par mail", 120)) {
            state.SkipWithError("the mails were not accepted");
            return;
        }
        rawSeconds += clock.secondsBetween("production des comptes rendus", "texte brut envoyé par mail");
        finalSeconds += clock.secondsBetween("production des comptes rendus", "compte rendu envoyé par mail");
        roadMegabytes = std::max(roadMegabytes, statusMegabytes("VmHWM:") - startMegabytes);
        // The benchmark's own time is the stretch up to the raw-text mail; preparing the folder
        // and starting the pipeline are not in it. The time to the minutes is reported through its
        // counter.
        state.SetIterationTime(clock.secondsBetween("production des comptes rendus", "texte brut envoyé par mail"));
        pipeline.stop();
    }
    // The sums become averages over the rounds, while the road's memory is the highest value of
    // all rounds.
    state.counters["to_raw_mail_s"] = rawSeconds / double(state.iterations());
    state.counters["to_minutes_mail_s"] = finalSeconds / double(state.iterations());
    state.counters["road_peak_over_start_MB"] = roadMegabytes;
    state.counters["process_peak_MB"] = statusMegabytes("VmHWM:");
}
// Manual time is required for SetIterationTime to be used.
BENCHMARK(BM_ReportRoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication loads a Qt platform plugin, so a machine without a display needs one that
    // works there, such as offscreen.
    return runBenchmarksWith<QGuiApplication>(argc, argv);
}
