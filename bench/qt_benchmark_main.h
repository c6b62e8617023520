// The main of a benchmark program whose code needs a Qt application object.
#pragma once

#include <benchmark/benchmark.h>

template <typename Application>
int runBenchmarksWith(int argc, char** argv)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
