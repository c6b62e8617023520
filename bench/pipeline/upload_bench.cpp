// Upload reply times on loopback while a transcription runs: our endpoint and receiver against a
// bare server on the same HTTP library, pool size and listen queue that makes the same durable
// writes (the chunk file synced and renamed into place, one SQLite commit in WAL mode).
// Each uploader is one meeting posting 480 KB chunks one after the other.
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "pipeline/chunk_http_server.h"
#include "pipeline/chunk_receiver.h"
#include "pipeline/whisper_transcriber.h"
#include "platform/socket_options.h"

#include "bench_row.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Measures how long chunk posts wait for their reply while Whisper keeps the machine busy. Each
// benchmark starts its server, then a TranscriptionLoad, then calls upload, which runs one client
// thread per uploader and returns the sorted reply times. The times of the runs are merged, sorted
// again and turned into percentiles by report. Both servers read this key, the same path and the
// same form fields, so a single client routine drives either one.
const std::string kKey = "bench-key";

// Whisper busy on the stand-in model for as long as the object lives.
class TranscriptionLoad {
public:
    TranscriptionLoad() : transcriber(PLENORA_BENCH_WHISPER_MODEL)
    {
        if (!transcriber.load())
            return;
        // Started in the constructor's body, when all members exist: the loop reads done and
        // transcriber, even though thread is declared after them.
        thread = std::thread([this] {
            std::vector<float> samples(16000 * 30);
            // 480,000 samples are 30 seconds at 16 kHz; a step of 0.0865 radians per sample makes
            // a tone of about 220 Hz.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.3f * float(std::sin(0.0865 * double(i)));
            std::vector<WhisperSegment> segments;
            while (!done)
                transcriber.transcribe(samples, "", segments);
        });
    }
    ~TranscriptionLoad()
    {
        // The flag is read between two passes, so the join lasts until the current pass ends. When
        // the model did not load there is no thread to join.
        done = true;
        if (thread.joinable())
            thread.join();
    }

private:
    WhisperTranscriber transcriber;
    std::atomic<bool> done{false};
    std::thread thread;
};

struct Latencies {
    std::vector<double> ms;
    // Needs ms sorted and not empty. With 400 times, 0.5 reads index 200 and 0.99 index 396; the
    // min keeps a fraction of 1 on the last element.
    double at(double fraction) const { return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * fraction))]; }
};

// Every uploader posts its chunks in turn; the reply times of all of them, sorted.
Latencies upload(int port, int uploaders, int run)
{
    // The Ogg page signature followed by filler, 491,520 bytes in all.
    const std::string audio = "OggS" + std::string(480 * 1024 - 4, 'a');
    // Shares about 400 posts among the uploaders: 200 each for 2, 50 each for 8, 12 each for 32
    // (384 in all). From 41 uploaders on, the floor of 10 applies.
    const int perUploader = std::max(10, 400 / uploaders);
    std::vector<std::vector<double>> times(static_cast<size_t>(uploaders));
    std::vector<std::thread> threads;
    for (int u = 0; u < uploaders; ++u) {
        // u is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, u] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            char reference[32];
            // Gives each uploader of each run a meeting of its own, so no chunk is posted twice:
            // run 1, uploader 30 gives 20250103_001030. The day stays within 1 to 28, and the
            // numbers stay distinct below 1,000 uploaders.
            std::snprintf(reference, sizeof reference, "202501%02d_%06d", 1 + u % 28, run * 1000 + u);
            for (int i = 1; i <= perUploader; ++i) {
                const auto start = std::chrono::steady_clock::now();
                auto reply = client.Post("/api/chunk", {{"X-Api-Key", kKey}},
                                         httplib::MultipartFormDataItems{{"reunion", reference, "", ""},
                                                                         {"index", std::to_string(i), "", ""},
                                                                         {"last", "false", "", ""},
                                                                         {"audio", audio, "bloc.ogg", "audio/ogg"}});
                // A missing or refused reply ends the whole program, so the percentiles only hold
                // successful posts.
                if (!reply || reply->status != 200)
                    std::abort();
                // Each thread appends to its own slot of a vector sized beforehand, so no lock is
                // needed; the slots are read after the joins.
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

void report(benchmark::State& state, const Latencies& latencies, BenchSide side)
{
    state.counters["p50_ms"] = latencies.at(0.5);
    state.counters["p99_ms"] = latencies.at(0.99);
    state.counters["max_ms"] = latencies.ms.back();
    tableRow(state, "upload, " + std::to_string(state.range(0)) + " uploaders", "480 KB chunks, transcription running",
             side);
}

void BM_OurUpload(benchmark::State& state)
{
    // Declared first, so the folder is removed last, after the server, the receiver and the load
    // are gone.
    QTemporaryDir dir;
    AppSettings settings;
    settings.dataDir = dir.path();
    const QString dbPath = meetingsDbPath(dir.path());
    {
        // The schema has to exist before the receiver gets its first chunk; the inner scope ends
        // this connection before the receiver is built.
        StoreConnection migration(dbPath, "bench_migration");
        migration.open();
        MeetingStore(migration.database()).migrateSchema();
    }
    ChunkReceiver receiver(settings, dbPath);
    ServerSettings server;
    server.host = "127.0.0.1";
    // Port 0 lets the system choose a free port, which is why the clients ask http.port() after
    // the start.
    server.port = 0;
    server.apiKey = kKey;
    ChunkHttpServer http(server, &receiver);
    http.start();
    TranscriptionLoad load;
    Latencies all;
    int run = 0;
    for (auto _ : state) {
        const Latencies one = upload(http.port(), int(state.range(0)), run++);
        all.ms.insert(all.ms.end(), one.ms.begin(), one.ms.end());
    }
    http.stop();
    // Each run comes back sorted, but runs placed end to end are not, and the percentiles need one
    // sorted list.
    std::sort(all.ms.begin(), all.ms.end());
    report(state, all, BenchSide::Ours);
}

// The bare server's durable writes: the file through QSaveFile (written, synced, renamed) and one
// row committed on the handler thread's own WAL connection.
bool bareStore(const QString& folder, const httplib::Request& request)
{
    static std::atomic<int> connections{0};
    thread_local QString name;
    // A Qt SQL connection may only be used in the thread that opened it, so each handler thread
    // opens one on its first request. The shared counter keeps the names distinct (bare_0,
    // bare_1), also across the servers of successive benchmarks.
    if (name.isEmpty()) {
        name = QStringLiteral("bare_%1").arg(connections++);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("bare.db")));
        db.open();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // Handler threads commit to the same file; one that finds it locked waits up to 5 seconds
        // before failing.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS chunk (reference TEXT, idx INTEGER, path TEXT, "
                                          "UNIQUE (reference, idx))"));
    }
    const std::string reference = request.get_file_value("reunion").content;
    const std::string index = request.get_file_value("index").content;
    const std::string& audio = request.get_file_value("audio").content;
    const QString meetingFolder = QDir(folder).filePath(QString::fromStdString(reference));
    QDir().mkpath(meetingFolder);
    const QString path = QDir(meetingFolder).filePath(QStringLiteral("bloc_%1.ogg").arg(QString::fromStdString(index)));
    // Leaving before commit() discards the temporary file, so a failed write never shows under the
    // final name. The row comes after the file and thus never names a chunk that is not in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(audio.data(), qint64(audio.size())) != qint64(audio.size())
        || !file.commit())
        return false;
    QSqlQuery insert(QSqlDatabase::database(name, false));
    // A chunk sent again replaces its row through the UNIQUE pair. Outside a transaction, the
    // statement is a commit of its own.
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO chunk (reference, idx, path) VALUES (?, ?, ?)"));
    insert.addBindValue(QString::fromStdString(reference));
    insert.addBindValue(QString::fromStdString(index));
    insert.addBindValue(path);
    return insert.exec();
}

void BM_BareUpload(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    int listenSocket = -1;
    // The callback is the place where the listening socket can be caught; it runs during the bind,
    // so widenListenQueue must come after it.
    server.set_socket_options([&listenSocket](socket_t socket) {
        setExclusiveListenOptions(socket);
        listenSocket = socket;
    });
    server.Post("/api/chunk", [&](const httplib::Request& request, httplib::Response& response) {
        // The key is compared first, so a request with a wrong one writes nothing.
        const bool stored = request.get_header_value("X-Api-Key") == kKey && bareStore(folder, request);
        response.status = stored ? 200 : 500;
        response.set_content(stored ? "ok" : "erreur", "text/plain; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    widenListenQueue(listenSocket);
    std::thread listener([&] { server.listen_after_bind(); });
    // Posts must not start, nor stop() be called, before the listener thread is serving.
    while (!server.is_running())
        std::this_thread::yield();
    TranscriptionLoad load;
    Latencies all;
    int run = 0;
    for (auto _ : state) {
        const Latencies one = upload(port, int(state.range(0)), run++);
        all.ms.insert(all.ms.end(), one.ms.begin(), one.ms.end());
    }
    // stop() makes listen_after_bind return; without it the join would never end.
    server.stop();
    listener.join();
    std::sort(all.ms.begin(), all.ms.end());
    report(state, all, BenchSide::Bare);
}

// One iteration already holds hundreds of posts. Real time is used because the work happens in
// other threads while this one waits.
BENCHMARK(BM_OurUpload)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareUpload)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL drivers need an application object, so it is built before any benchmark opens a
    // database.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
