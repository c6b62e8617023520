// Upload round trip of a 480 KB chunk on loopback, two uploaders at once: p50 and p99.
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "pipeline/chunk_http_server.h"
#include "pipeline/chunk_receiver.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

void BM_UploadRoundTrip(benchmark::State& state)
{
    QTemporaryDir dir;
    AppSettings settings;
    settings.dataDir = dir.path();
    const QString dbPath = meetingsDbPath(dir.path());
    {
        StoreConnection migration(dbPath, "bench_migration");
        migration.open();
        MeetingStore(migration.database()).migrateSchema();
    }
    ChunkReceiver receiver(settings, dbPath);
    ServerSettings server;
    server.host = "127.0.0.1";
    server.port = 0;
    server.apiKey = "bench-key";
    ChunkHttpServer http(server, &receiver);
    http.start();

    const std::string audio = "OggS" + std::string(480 * 1024 - 4, 'a');
    constexpr int kUploaders = 2;
    constexpr int kPerUploader = 50;
    std::vector<double> latencies;
    int run = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> times(kUploaders);
        std::vector<std::thread> uploaders;
        for (int u = 0; u < kUploaders; ++u) {
            uploaders.emplace_back([&, u] {
                httplib::Client client("127.0.0.1", http.port());
                const std::string reference = "2025010" + std::to_string(u) + "_" + std::to_string(100000 + run);
                for (int i = 1; i <= kPerUploader; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    auto reply = client.Post("/api/chunk", {{"X-Api-Key", "bench-key"}},
                                             httplib::MultipartFormDataItems{{"reunion", reference, "", ""},
                                                                             {"index", std::to_string(i), "", ""},
                                                                             {"last", "false", "", ""},
                                                                             {"audio", audio, "bloc.ogg", "audio/ogg"}});
                    if (!reply || reply->status != 200)
                        std::abort();
                    times[size_t(u)].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                }
            });
        }
        for (auto& uploader : uploaders)
            uploader.join();
        for (const auto& t : times)
            latencies.insert(latencies.end(), t.begin(), t.end());
        ++run;
    }
    http.stop();
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["uploads"] = double(latencies.size());
}
BENCHMARK(BM_UploadRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
