// A real plenord as phones meet it, on loopback: the reply times of uploads of real 30 s chunks
// while its own transcription runs, beside a bare server on the same HTTP library that makes
// the same durable writes while Whisper runs; and a two-hour meeting (240 chunks) uploaded,
// transcribed and reported, with plenord's resident memory read from /proc while it happens.
#include "server_process.h"

#include "fake_llm_service.h"
#include "fixtures/ogg_opus_writer.h"
#include "pipeline/whisper_transcriber.h"
#include "platform/socket_options.h"
#include "test_mail_server.h"

#include "bench_row.h"
#include "qt_benchmark_main.h"
#include "pdf_pages.h"
#include "process_memory.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Shared by the three places that must agree: plenord's settings written in Plenord::start, the
// header sent by postChunk and the check in the bare server's handler.
const std::string kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A 30-second chunk of a tone with some noise, as the phone's encoder writes it.
const std::string& chunkAudio()
{
    // The static is built on the first call and then shared by reference, so the uploader threads
    // read one string and the encoder runs once per process.
    static const std::string file = [] {
        std::vector<float> samples = sineWave(220, 30);
        // The noise is derived from the index, so the audio is the same on every run: i = 1 gives
        // 2654435761 % 1000 = 761, which adds 0.0761 to the sample. The added part stays below
        // 0.1.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] += 0.1f * float((i * 2654435761u) % 1000) / 1000.0f;
        return makeOggOpus(samples);
    }();
    return file;
}

// Index 0 opens a meeting and carries its description without audio; the other indexes carry the
// shared chunk. The result is empty when the exchange itself failed, so test it before reading the
// status.
httplib::Result postChunk(httplib::Client& client, const std::string& reference, int index, bool last)
{
    httplib::MultipartFormDataItems form{{"reunion", reference, "", ""},
                                         {"index", std::to_string(index), "", ""},
                                         {"last", last ? "true" : "false", "", ""}};
    if (index == 0) {
        form.push_back({"type", "conseil", "", ""});
        form.push_back({"consigne", "Compte rendu du conseil municipal", "", ""});
        form.push_back({"participants", "Jean Dupont, Marie Curie", "", ""});
        form.push_back({"mode", "ia", "", ""});
    } else {
        form.push_back({"audio", chunkAudio(), "bloc.ogg", "audio/ogg"});
    }
    return client.Post("/api/chunk", {{"X-Api-Key", kKey}}, form);
}

// Holds reply times in milliseconds. at() and report() count on ms being sorted in ascending order
// and holding at least one value.
struct Latencies {
    std::vector<double> ms;
    // Nearest position without interpolation: with 400 values, 0.5 reads index 200 and 0.99 reads
    // index 396. The min keeps a fraction of 1 on the last value.
    double at(double fraction) const { return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * fraction))]; }
};

// Every uploader is a meeting of its own posting its chunks one after the other; the reply
// times of all of them, sorted.
Latencies upload(int port, int uploaders, int run)
{
    chunkAudio();   // encoded once, before any reply is timed
    // Keeps the total near 400 replies whatever the number of uploaders: 2 post 200 each, 8 post
    // 50, 32 post 12 (384 in all). The floor of 10 takes effect above 40 uploaders.
    const int perUploader = std::max(10, 400 / uploaders);
    // Sized before the threads start and not resized while they run, so each thread can append to
    // its own inner vector without a lock.
    std::vector<std::vector<double>> times(static_cast<size_t>(uploaders));
    std::vector<std::thread> threads;
    for (int u = 0; u < uploaders; ++u) {
        // u is copied because the loop goes on changing it; the other captures are references,
        // valid since the threads are joined before this function returns.
        threads.emplace_back([&, u] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            char reference[32];
            // Run 1 with uploader 5 gives "20250106_001005". The modulo keeps the day between 01
            // and 28, and run * 1000 keeps the references of successive runs apart as long as
            // there are fewer than 1000 uploaders.
            std::snprintf(reference, sizeof reference, "202501%02d_%06d", 1 + u % 28, run * 1000 + u);
            // Starts at 1, so the description request of index 0 is left out and every timed post
            // carries audio.
            for (int i = 1; i <= perUploader; ++i) {
                // The measured span includes building the form and copying the audio into it, the
                // same cost for both servers.
                const auto start = std::chrono::steady_clock::now();
                auto reply = postChunk(client, reference, i, false);
                // A failed or refused upload ends the whole process, so that a quick error reply
                // cannot pass for a good time.
                if (!reply || reply->status != 200)
                    std::abort();
                times[size_t(u)].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    Latencies all;
    for (const auto& t : times)
        all.ms.insert(all.ms.end(), t.begin(), t.end());
    std::sort(all.ms.begin(), all.ms.end());
    return all;
}

// Expects sorted times, since the maximum is taken from the end. The "_ms" ending of the counter
// names matters: bench_table.cpp picks its columns by that suffix.
void report(benchmark::State& state, const Latencies& latencies, BenchSide side)
{
    state.counters["p50_ms"] = latencies.at(0.5);
    state.counters["p99_ms"] = latencies.at(0.99);
    state.counters["max_ms"] = latencies.ms.back();
    tableRow(state, "upload, " + std::to_string(state.range(0)) + " uploaders",
             "30 s chunks, transcription running", side);
}

// A started plenord on a data folder of its own.
struct Plenord {
    // The two folders are declared before the process, so they are destroyed after it and stay on
    // disk as long as the ServerProcess object exists.
    QTemporaryDir data;
    QTemporaryDir runtime;
    std::unique_ptr<ServerProcess> process;
    int port = 0;

    bool start(const QMap<QString, QVariant>& overrides = {}, const QString& trustedFolder = QString())
    {
        // Order decides here: the loopback settings come first, then diarisation is turned off,
        // then the overrides are applied, so a caller can turn it on again as
        // BM_PlenordLongMeeting does.
        writeLoopbackSettings(data.path(), QString::fromStdString(kKey));
        QSettings ini(QDir(data.path()).filePath(QStringLiteral("plenord.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("diarisation/actif"), false);
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            ini.setValue(it.key(), it.value());
        // Forces the settings to disk now; QSettings may otherwise write them later, after the
        // child process has read the file.
        ini.sync();
        process = std::make_unique<ServerProcess>(data.path(), runtime.path());
        if (!trustedFolder.isEmpty())
            process->trustOnly(trustedFolder);
        process->start({QStringLiteral("--service"), data.path()});
        // The port is read after this log line appears, as the line is what announces that plenord
        // is listening.
        if (!process->waitForLog(QStringLiteral("prêt : écoute sur le port")))
            return false;
        port = process->readyPort();
        return port > 0;
    }
    // Needs an earlier start(), which creates the process. It waits up to 60 s for the exit.
    void stop()
    {
        process->stopCommand();
        process->waitForExit(60000);
    }
};

// The server is started once, outside the measured loop. The chunks it receives are what gives its
// transcription work to do during the uploads.
void BM_PlenordUpload(benchmark::State& state)
{
    Plenord server;
    if (!server.start()) {
        state.SkipWithError("plenord did not start");
        return;
    }
    Latencies all;
    // Passed to upload() so that another iteration uses new references instead of sending the same
    // chunks again.
    int run = 0;
    for (auto _ : state) {
        const Latencies one = upload(server.port, int(state.range(0)), run++);
        all.ms.insert(all.ms.end(), one.ms.begin(), one.ms.end());
    }
    server.stop();
    // Each upload() result is sorted, but several joined end to end are not, and report() needs
    // the order.
    std::sort(all.ms.begin(), all.ms.end());
    report(state, all, BenchSide::Ours);
}

// Whisper busy on the stand-in model beside the bare server, as plenord's transcription runs
// beside its endpoint, for as long as the object lives.
class TranscriptionLoad {
public:
    TranscriptionLoad() : transcriber(PLENORA_TEST_WHISPER_MODEL)
    {
        // Without a loaded model no thread is started; the destructor's joinable() test covers
        // that case.
        if (!transcriber.load())
            return;
        thread = std::thread([this] {
            // 30 s at 16 kHz is 480,000 samples. A step of 0.0865 radian per sample gives 0.0865 *
            // 16000 / 2π, about 220 Hz, like the tone of chunkAudio().
            std::vector<float> samples(16000 * 30);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.3f * float(std::sin(0.0865 * double(i)));
            std::vector<WhisperSegment> segments;
            // The flag is read between two transcriptions, so the destructor waits for the one in
            // progress to end.
            while (!done)
                transcriber.transcribe(samples, "", segments);
        });
    }
    ~TranscriptionLoad()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }

private:
    WhisperTranscriber transcriber;
    std::atomic<bool> done{false};
    std::thread thread;
};

// The bare server's durable writes: the file through QSaveFile (written, synced, renamed) and one
// row committed on the handler thread's own WAL connection.
bool bareStore(const QString& folder, const httplib::Request& request)
{
    // Qt allows a database connection to be used only from the thread that created it. Each
    // handler thread therefore opens its own, under a name numbered by this shared atomic counter;
    // an empty name marks the thread's first request.
    static std::atomic<int> connections{0};
    thread_local QString name;
    if (name.isEmpty()) {
        name = QStringLiteral("bare_%1").arg(connections++);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("bare.db")));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // SQLite admits one writer at a time, even in WAL mode. With this, a handler that finds
        // the database locked waits up to 5 s instead of failing at once.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        // The unique pair is what makes the INSERT OR REPLACE below replace the row of a chunk
        // sent twice instead of adding another.
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS chunk (reference TEXT, idx INTEGER, path TEXT, "
                                          "UNIQUE (reference, idx))"));
    }
    const std::string reference = request.get_file_value("reunion").content;
    const std::string index = request.get_file_value("index").content;
    const std::string& audio = request.get_file_value("audio").content;
    const QString meetingFolder = QDir(folder).filePath(QString::fromStdString(reference));
    QDir().mkpath(meetingFolder);
    const QString path = QDir(meetingFolder).filePath(QStringLiteral("bloc_%1.ogg").arg(QString::fromStdString(index)));
    // The file is committed before the row is inserted, so a failed write returns without leaving
    // a row that names a missing file. An uncommitted QSaveFile leaves the target path untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(audio.data(), qint64(audio.size())) != qint64(audio.size())
        || !file.commit())
        return false;
    QSqlQuery insert(QSqlDatabase::database(name, false));
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO chunk (reference, idx, path) VALUES (?, ?, ?)"));
    insert.addBindValue(QString::fromStdString(reference));
    // Bound as text, but the column's INTEGER affinity makes SQLite store "12" as the number 12.
    insert.addBindValue(QString::fromStdString(index));
    insert.addBindValue(path);
    return insert.exec();
}

void BM_BareUpload(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    httplib::Server server;
    // Two handler threads, hence at most two connections opened by bareStore for this server.
    server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    int listenSocket = -1;
    // The callback must be set before the bind: it runs when the socket is created and is how its
    // descriptor reaches widenListenQueue below.
    server.set_socket_options([&listenSocket](socket_t socket) {
        setExclusiveListenOptions(socket);
        listenSocket = socket;
    });
    server.Post("/api/chunk", [&](const httplib::Request& request, httplib::Response& response) {
        const bool stored = request.get_header_value("X-Api-Key") == kKey && bareStore(folder, request);
        // The key is compared first, so a request with a wrong one writes nothing.
        response.status = stored ? 200 : 500;
        response.set_content(stored ? "ok" : "erreur", "text/plain; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    widenListenQueue(listenSocket);
    std::thread listener([&] { server.listen_after_bind(); });
    // Uploads begin once the accept loop is running, so its start-up is not counted in the first
    // reply times.
    while (!server.is_running())
        std::this_thread::yield();
    TranscriptionLoad load;
    Latencies all;
    int run = 0;
    for (auto _ : state) {
        const Latencies one = upload(port, int(state.range(0)), run++);
        all.ms.insert(all.ms.end(), one.ms.begin(), one.ms.end());
    }
    // stop() makes listen_after_bind() return in the listener thread; joining first would wait
    // forever.
    server.stop();
    listener.join();
    std::sort(all.ms.begin(), all.ms.end());
    report(state, all, BenchSide::Bare);
}

// Real time is used because the work happens in other threads and, for plenord, in another
// process. One iteration already gives 384 to 400 replies.
BENCHMARK(BM_PlenordUpload)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareUpload)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Reads plenord's resident memory every 50 ms and files each reading under the number of
// chunks transcribed so far.
class MemoryWatch {
public:
    // Keeps a reference to the server, which must outlive the watch; the callers declare the watch
    // after it.
    MemoryWatch(qint64 pid, const ServerProcess& server) : pid(pid), server(server)
    {
        thread = std::thread([this] {
            while (!done) {
                // The memory is read before the count, so a reading can be filed under a count
                // reached just after it. this-> is needed because the constructor's parameters
                // hide the members.
                const double rss = statusMegabytes("VmRSS:", QString::number(this->pid));
                const int transcribed = this->server.countInLog(QStringLiteral(" transcrit en "));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // The count can advance by more than one between two readings: going from 3 to
                    // 5 leaves entry 4 at 0.0, which peakWhile() treats as no reading.
                    if (size_t(transcribed) >= peakAfter.size())
                        peakAfter.resize(size_t(transcribed) + 1, 0.0);
                    peakAfter[size_t(transcribed)] = std::max(peakAfter[size_t(transcribed)], rss);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~MemoryWatch() { finish(); }
    void finish()
    {
        // May run twice, once by an explicit call and once from the destructor; after the first
        // join the thread is no longer joinable.
        done = true;
        if (thread.joinable())
            thread.join();
    }
    // The highest reading taken while n chunks were transcribed (the last one before, if none).
    double peakWhile(size_t n) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Walks down from n, or from the last entry if n is beyond it. With {50, 0, 60}, n = 1
        // finds nothing at 1 and returns 50, while n = 9 returns 60. The + 1 offsets the decrement
        // in the condition, so index 0 is visited too.
        for (size_t i = std::min(n, peakAfter.size() - 1) + 1; i-- > 0;) {
            if (peakAfter[i] > 0)
                return peakAfter[i];
        }
        return 0;
    }

private:
    qint64 pid;
    const ServerProcess& server;
    std::atomic<bool> done{false};
    mutable std::mutex mutex;
    std::vector<double> peakAfter;
    std::thread thread;
};

// The meeting model's answers: no correction, a short synthesis.
FakeReply meetingReply(const ReceivedRequest& request)
{
    const QJsonObject synthesis{{"resume", "Le conseil examine le budget."},
                                {"decisions", QJsonArray{"Le budget est adopté."}},
                                {"actions", QJsonArray{}},
                                {"points_en_suspens", QJsonArray{}},
                                {"champs", QJsonObject{}}};
    return meetingModelReply(request, synthesis);
}

// The report road's loopback stand-ins: a mail server with implicit TLS and the language-model
// service, and the settings that point plenord at them.
struct ReportStandIns {
    TestCertificates certificates;
    // Must stay after certificates, since members are built in declaration order and this one
    // takes them as an argument.
    MailServerProcess mail{QStringLiteral("aiosmtpd"), certificates, QStringLiteral("serveur"), kTestSettingsPassword};
    FakeLlmService llm;

    bool start()
    {
        // Set before the service starts, so that its first request already gets the meeting's
        // answers.
        llm.setResponder(meetingReply);
        return certificates.ok() && mail.port() != 0 && llm.start();
    }
    QMap<QString, QVariant> settings() const
    {
        // One address serves both the correction and the synthesis; meetingReply answers both.
        const QString url = QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(llm.port());
        return {{"relecture/url", url}, {"synthese/url", url}, {"smtp/port", mail.port()},
                {"smtp/user", kTestMailUser}, {"smtp/password", kTestSettingsPassword},
                {"mail/to", "conseil@mairie.test"}};
    }
};

void BM_PlenordTwoHourMeeting(benchmark::State& state)
{
    constexpr int kChunks = 240;
    ReportStandIns standIns;
    if (!standIns.start()) {
        state.SkipWithError("the loopback stand-ins did not start");
        return;
    }
    for (auto _ : state) {
        Plenord server;
        if (!server.start(standIns.settings(), standIns.certificates.caFolder())) {
            state.SkipWithError("plenord did not start");
            return;
        }
        const qint64 pid = server.process->raw().processId();
        const double started = statusMegabytes("VmRSS:", QString::number(pid));
        // Declared after server, so on any way out its thread is joined before the ServerProcess
        // it reads is destroyed.
        MemoryWatch watch(pid, *server.process);
        const std::string reference = "20250312_143000";
        httplib::Client client("127.0.0.1", server.port);
        client.set_read_timeout(30, 0);
        bool posted = bool(postChunk(client, reference, 0, false));
        // A phone posts a chunk every 30 s; here each once the previous one is transcribed, so
        // that every reading is filed under a known count.
        for (int i = 1; i <= kChunks && posted; ++i) {
            const auto reply = postChunk(client, reference, i, i == kChunks);
            posted = reply && reply->status == 200;
            // The log serves as the progress signal. The text must match
            // ActivityLine::kTranscribed, from which chunkTranscribedLine builds the line.
            while (posted && server.process->countInLog(QStringLiteral(" transcrit en ")) < i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Waits up to ten minutes, and not at all if an upload failed. The text is kReport
        // followed by kMailed, as reportMailLine writes it.
        const bool mailed = posted
                            && server.process->waitForLog(QString::fromUtf8("compte rendu envoyé par mail"), 600000);
        // VmHWM is the kernel's own high-water mark, so it includes peaks that fall between two 50
        // ms readings. It has to be read while the process is alive.
        const double peak = statusMegabytes("VmHWM:", QString::number(pid));
        const QString meetingFolder = QDir(server.data.path()).filePath(QString::fromStdString(reference));
        const int pages = pdfPageCount(
            QDir(meetingFolder).filePath(QString::fromStdString(reference) + QStringLiteral("_compte_rendu.pdf")));
        // Ends the readings before plenord stops, so none is taken on a process that is exiting,
        // and before the peaks are read below.
        watch.finish();
        server.stop();
        if (!mailed) {
            state.SkipWithError("the meeting was not mailed");
            return;
        }
        if (qEnvironmentVariableIsSet("PLENORA_BENCH_SERIES"))
            for (size_t n = 0; n <= size_t(kChunks); n += 10)
                std::fprintf(stderr, "rss after %zu chunks: %.1f MB\n", n, watch.peakWhile(n));
        state.counters["started_MB"] = started;
        state.counters["after_20_chunks_MB"] = watch.peakWhile(20);
        state.counters["after_120_chunks_MB"] = watch.peakWhile(120);
        // The last chunk's count lasts through the report road: the reading before it.
        state.counters["after_239_chunks_MB"] = watch.peakWhile(kChunks - 1);
        state.counters["peak_with_report_MB"] = peak;
        state.counters["final_pdf_pages"] = pages;
        state.counters["whisper_model_MB"] = double(QFileInfo(QStringLiteral(PLENORA_TEST_WHISPER_MODEL)).size())
                                             / (1024.0 * 1024.0);
    }
    tableRow(state, "plenord, two-hour meeting", "240 chunks uploaded, transcribed, reported", BenchSide::Ours);
}
BENCHMARK(BM_PlenordTwoHourMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

#ifdef PLENORA_BENCH_SEGMENTATION_MODEL
// Meetings of 1 to 8 hours with the speakers separated (the stand-in models), posted as fast as
// plenord takes them: the time from the completion line (the last chunk transcribed) to the final
// mail, and plenord's peak resident memory over the whole meeting.
void BM_PlenordLongMeeting(benchmark::State& state)
{
    // The argument is in minutes, at two chunks of 30 s per minute: 60 gives 120 chunks and 480
    // gives 960.
    const int chunks = int(state.range(0)) * 2;
    ReportStandIns standIns;
    if (!standIns.start()) {
        state.SkipWithError("the loopback stand-ins did not start");
        return;
    }
    QMap<QString, QVariant> settings = standIns.settings();
    settings.insert({{"diarisation/actif", true},
                     {"diarisation/modele_segmentation", PLENORA_BENCH_SEGMENTATION_MODEL},
                     {"diarisation/modele_voix", PLENORA_BENCH_EMBEDDING_MODEL}});
    for (auto _ : state) {
        Plenord server;
        if (!server.start(settings, standIns.certificates.caFolder())) {
            state.SkipWithError("plenord did not start");
            return;
        }
        const qint64 pid = server.process->raw().processId();
        const double started = statusMegabytes("VmRSS:", QString::number(pid));
        const std::string reference = "20250312_143000";
        httplib::Client client("127.0.0.1", server.port);
        client.set_read_timeout(30, 0);
        bool posted = bool(postChunk(client, reference, 0, false));
        // Unlike the two-hour benchmark, this loop does not wait for transcriptions, so chunks can
        // queue up in plenord.
        for (int i = 1; i <= chunks && posted; ++i) {
            const auto reply = postChunk(client, reference, i, i == chunks);
            posted = reply && reply->status == 200;
        }
        // This text ends the line of meetingFinishedLine, written with the counts of transcribed
        // and failed chunks. The wait is up to one hour.
        const bool complete = posted && server.process->waitForLog(QStringLiteral("production des comptes rendus"), 3600000);
        const auto completed = std::chrono::steady_clock::now();
        const bool mailed = complete
                            && server.process->waitForLog(QString::fromUtf8("compte rendu envoyé par mail"), 1800000);
        const double toMail = std::chrono::duration<double>(std::chrono::steady_clock::now() - completed).count();
        const double peak = statusMegabytes("VmHWM:", QString::number(pid));
        // Copied before the stop, because the counters and the printed lines below are drawn from
        // it.
        const QString log = server.process->log();
        server.stop();
        if (!mailed) {
            state.SkipWithError("the meeting was not mailed");
            return;
        }
        state.counters["started_MB"] = started;
        state.counters["peak_MB"] = peak;
        state.counters["last_chunk_to_mail_s"] = toMail;
        // chunks / 120.0 is the length in hours: for 480 chunks, 4 hours, a delay of 100 s gives
        // 25 s per hour.
        state.counters["per_hour_of_meeting_s"] = toMail / (chunks / 120.0);
        // The comma tells the outcomes apart: speakersLine writes " intervenants, " after its
        // count, while notSeparatedLine writes "intervenants non séparés (".
        state.counters["separated"] = log.contains(QString::fromUtf8(" intervenants, ")) ? 1 : 0;
        for (const QString& line : log.split(QLatin1Char('\n')))
            if (line.contains(QString::fromUtf8("intervenants")) || line.contains(QString::fromUtf8("voix séparées")))
                std::fprintf(stderr, "%s\n", qPrintable(line));
    }
    tableRow(state, "plenord, long meeting", std::to_string(state.range(0)) + " min, speakers separated",
             BenchSide::Ours);
}
BENCHMARK(BM_PlenordLongMeeting)->Arg(60)->Arg(240)->Arg(480)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWith<QCoreApplication>(argc, argv);
}
