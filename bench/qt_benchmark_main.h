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

// The same for a benchmark that draws or runs windows: `App` is QGuiApplication or QApplication,
// on the offscreen platform unless QT_QPA_PLATFORM names one.
#define QT_GUI_BENCHMARK_MAIN(App)                                                                 \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        App app(argc, argv);                                                                       \
        benchmark::Initialize(&argc, argv);                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }
