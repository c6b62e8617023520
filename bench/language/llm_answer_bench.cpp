// A language-model answer of hundreds of megabytes from a stand-in service on loopback: the
// peak memory and the time of llmRequest, beside a bare Qt request that reads the same answer
// whole, as a client without a bound on the answer does.
#include "language/llm_request.h"

#include "fake_llm_service.h"

#include "bench_row.h"
#include "qt_benchmark_main.h"
#include "process_memory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

FakeReply hugeAnswer(int64_t megabytes)
{
    FakeReply reply(200, openAiAnswer(R"({"noms":[]})", 1));
    reply.paddingBytes = megabytes * 1024 * 1024;
    return reply;
}

QByteArray bareRequest(const LlmEndpoint& endpoint)
{
    QEventLoop loop;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(endpoint.url));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = manager.post(request, QByteArray("{}"));
    // Connected before the loop runs: the reply's signals come from the event loop, so finished
    // cannot be missed. The reply belongs to the manager and dies with it on return, after its
    // bytes have been handed out.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->readAll();
}

void answerOf(benchmark::State& state, BenchSide side)
{
    const int64_t megabytes = state.range(0);
    FakeLlmService service;
    if (!service.start()) {
        state.SkipWithError("stand-in service not started");
        return;
    }
    service.setFallbackReply(hugeAnswer(megabytes));
    LlmEndpoint endpoint = service.endpoint(true);
    endpoint.transferTimeoutMs = 180000;
    double grown = 0;
    for (auto _ : state) {
        // The peak is restarted for each request; otherwise an earlier, larger one would hide the
        // growth of this one.
        const double before = restartPeakMemory();
        if (side == BenchSide::Ours) {
            QJsonObject result;
            int tokens = 0;
            std::string error;
            benchmark::DoNotOptimize(llmRequest(endpoint, "consigne", QStringLiteral("texte"), QJsonObject(), result,
                                                tokens, error));
        } else {
            benchmark::DoNotOptimize(bareRequest(endpoint).size());
        }
        grown = std::max(grown, statusMegabytes("VmHWM:") - before);
    }
    // The "_MB" ending makes the table show this growth instead of the time.
    state.counters["peak_growth_MB"] = grown;
    tableRow(state, "cloud answer", std::to_string(megabytes) + " MB", side);
}

void BM_LlmRequestHugeAnswer(benchmark::State& state)
{
    answerOf(state, BenchSide::Ours);
}

void BM_BareQtHugeAnswer(benchmark::State& state)
{
    answerOf(state, BenchSide::Bare);
}

// Four times the answer size between the two runs: a client that holds the whole answer grows with
// it, a bounded one should not.
BENCHMARK(BM_LlmRequestHugeAnswer)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareQtHugeAnswer)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWith<QCoreApplication>(argc, argv);
}
