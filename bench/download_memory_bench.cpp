// The memory a TMK5824 that runs Download PLU again and again keeps: the program sits in the
// tray all day and runs timed tasks, so what one run takes it must give back (to its heap, for
// the next run) before the next. BM_RepeatedDownloads runs Download PLU of one sheet (20000 or
// 2000 PLUs, every tenth with a message) from the main window's command to one simulated scale
// over UDP, 100 times (the simulated scale in the same process, its log emptied after each run), and reads the resident memory after each run. Counters:
//   - rss_start_MB: before the first run (the window, the simulated scale, the sheet on disk);
//   - rss_run1_MB, rss_run10_MB, rss_last_MB: after the first, the tenth and the last run;
//   - grown_KB_per_run: from the tenth run to the last, per run. Goal: 0 (held flat after the
//     first few runs, which fill the heaps the later ones reuse);
//   - in_use_grown_KB_per_run: the same for what the heaps hand out (live blocks), which tells
//     what is kept from what is freed but not given back.
// Resident memory is the process's: run each case alone in a fresh process
// (--benchmark_filter='BM_RepeatedDownloads/plus:20000/'). DOWNLOAD_MEMORY_RUNS sets the number
// of runs (the smoke run takes 3); DOWNLOAD_MEMORY_TRACE=1 prints the figure of every run.
#include "core/base/files.h"
#include "core/plu_line.h"
#include "core/startup.h"
#include "fresh_items.h"
#include "qt_benchmark_main.h"
#include "scale_link/scale_grid.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"
#include "scale_sim/simulator.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>

namespace {

using namespace tmk5824;

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

// What the program's heaps hand out now (every arena, and blocks mapped on their own).
qint64 heapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
#else
    return 0;
#endif
}

double megabytes(qint64 bytes) { return double(bytes) / (1 << 20); }

// The sheet and its message file: `count` PLUs, every tenth with a message.
void writeSheet(const QString &dir, int count)
{
    QList<QByteArray> lines, messages;
    for (int i = 0; i < count; ++i)
        lines << tmk::FormatPluLine(freshItem(i), {});
    for (int m = 0; m < count / 10; ++m) {
        messages << "Message " + QByteArray::number(m + 1) << "Keep below 5 C" << "Best before the date";
        for (int l = 3; l < 8; ++l)
            messages << QByteArray();
    }
    tmk::files::writeAtomic(dir + QStringLiteral("/shop.TXP"), tmk::files::joinAnsiLines(lines));
    tmk::files::writeAtomic(dir + QStringLiteral("/shop.MSG"), tmk::files::joinAnsiLines(messages));
}

int runsWanted()
{
    bool ok = false;
    const int runs = qEnvironmentVariableIntValue("DOWNLOAD_MEMORY_RUNS", &ok);
    return ok && runs > 0 ? runs : 100;
}

void BM_RepeatedDownloads(benchmark::State &state)
{
    static scalesim::SimulatorThread sim;
    static const bool started = sim.start([](scalesim::Simulator &s) {
        scalesim::SimScale scale;
        scale.udpAddress = QStringLiteral("127.0.227.1");
        scale.model.plu = scalesim::ScaleModel::PluUnlimited;
        scale.model.family = scalesim::ScaleModel::KM;
        scale.model.messages = scalesim::ScaleModel::Msg20000;
        s.addScale(scale);
    });
    if (!started) {
        state.SkipWithError("no simulated scale");
        return;
    }
    const int runs = runsWanted();
    const bool trace = qEnvironmentVariableIntValue("DOWNLOAD_MEMORY_TRACE") != 0;
    QTemporaryDir dir;
    writeSheet(dir.path(), int(state.range(0)));
    tmk::files::writeAtomic(dir.path() + QStringLiteral("/SYSTEM.CFG"), "[Language]\r\nCode=English\r\nArea=English\r\n");
    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks hooks;
    hooks.message = [](QMessageBox::Icon, const QString &) {};
    TCorvexForm form(startup, QString(), hooks);
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.227.1"));
    grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    QAction *download = form.action(QStringLiteral("DownloadPLU1"));

    const qint64 start = residentBytes();
    qint64 first = 0, tenth = 0, last = 0, tenthInUse = 0, lastInUse = 0;
    int run = 0;
    for (auto _ : state) {
        download->trigger();
        if (form.statusForm().rowMark(1) != MarkOk) {
            state.SkipWithError("the download failed");
            return;
        }
        state.PauseTiming();
        // The simulated scale shares the process: its log of every record would be counted
        // as the program's.
        sim.sim().clearLog();
        ++run;
        last = residentBytes();
        if (run == 1)
            first = last;
        lastInUse = heapInUse();
        if (run == std::min(10, runs)) {
            tenth = last;
            tenthInUse = lastInUse;
        }
        if (trace)
            std::fprintf(stderr, "run %d: %.1f MB resident, %.2f MB in use\n", run, megabytes(last),
                         megabytes(heapInUse()));
        state.ResumeTiming();
    }
    state.counters["rss_start_MB"] = megabytes(start);
    state.counters["rss_run1_MB"] = megabytes(first);
    state.counters["rss_run10_MB"] = megabytes(tenth);
    state.counters["rss_last_MB"] = megabytes(last);
    state.counters["grown_KB_per_run"] = run > 10 ? double(last - tenth) / 1024.0 / (run - 10) : 0.0;
    state.counters["in_use_grown_KB_per_run"] = run > 10 ? double(lastInUse - tenthInUse) / 1024.0 / (run - 10) : 0.0;
}
BENCHMARK(BM_RepeatedDownloads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("plus")
    ->Arg(20000)
    ->Arg(2000)
    ->Iterations(runsWanted());

} // namespace

// The download runs from the main window: a widget application.
QT_GUI_BENCHMARK_MAIN(QApplication)
