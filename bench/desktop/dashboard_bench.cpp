// The dashboard's read of meetings.db with 100 to 50,000 finished meetings, ten a day: the
// bounded reads (the newest rows, then the 30-day window through the reference index) beside
// the full scan of every meeting with two correlated sub-queries each, on the same store.
#include "desktop/dashboard_data.h"

#include "bench_row.h"
#include "qt_benchmark_main.h"
#include "fixtures/meetings_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

const QTemporaryDir& store(int meetings)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> stores;
    auto& dir = stores[meetings];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        StoreShape shape;
        shape.meetings = meetings;
        QString error;
        if (!writeMeetingsStore(dir->path(), shape, error))
            qFatal("store not written: %s", qPrintable(error));
    }
    return *dir;
}

std::string inputName(int meetings)
{
    return std::to_string(meetings) + " meetings, 10 a day";
}

// One read of the dashboard figures, then its table row.
template <bool (*Read)(const QString&, int, QList<DashboardMeetingRow>&, DashboardStats&), BenchSide side>
void BM_Dashboard(benchmark::State& state)
{
    const QString dataDir = store(int(state.range(0))).path();
    QList<DashboardMeetingRow> rows;
    DashboardStats stats;
    for (auto _ : state) {
        if (!Read(dataDir, 3, rows, stats))
            state.SkipWithError("dashboard read failed");
        benchmark::DoNotOptimize(stats);
    }
    state.counters["window meetings"] = stats.meetings;
    tableRow(state, "dashboard read", inputName(int(state.range(0))), side);
}

BENCHMARK(BM_Dashboard<loadDashboardData, BenchSide::Ours>)->Name("BM_DashboardRead")
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dashboard<readDashboardByFullScan, BenchSide::Bare>)->Name("BM_DashboardFullScan")
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWith<QCoreApplication>(argc, argv);
}
