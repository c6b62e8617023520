// Naming the row of the benchmark table (scripts/bench.sh) that a benchmark fills.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Which side of a row a benchmark measures: our code, or the engine called bare on the same input.
enum class BenchSide { Ours, Bare };

// The row is the stage and its input; the table shows the median time of each side and their
// ratio. Counters whose names end in "_ms" (milliseconds) or "_MB" (megabytes) are shown as rows
// of their own instead of the time.
inline void tableRow(benchmark::State& state, const std::string& stage, const std::string& input, BenchSide side)
{
    state.SetLabel(stage + ";" + input + ";" + (side == BenchSide::Ours ? "ours" : "bare"));
}
