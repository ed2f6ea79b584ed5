#pragma once
// The main() of a benchmark whose code needs a Qt application (event loops, sockets, timers,
// worker waits): BENCHMARK_MAIN() with a QCoreApplication around the run.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#define QT_BENCHMARK_MAIN()                                                                        \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        benchmark::Initialize(&argc, argv);                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
