#pragma once
// A program's start to its first painted window, measured as a new process: the benchmark starts
// its own binary again in a child mode that builds the window as the program's main does, waits
// for its first painted frame, says "painted" and ends. Each start of the program is paired with
// a start of an empty maximized QMainWindow in the same binary, right before it: the time is the
// program's, and `empty_ms` and `ratio_to_empty` set it beside what any Qt program's start costs
// on the machine at that moment.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>

namespace processstart {

// Notes the first paint of a widget.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs the event loop until `w` has been painted (at most 30 s).
inline bool waitForPaint(QWidget *w)
{
    PaintWatch watch;
    w->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    while (!watch.painted && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The rest of the frame (the other widgets of the window) is drawn in the same pass.
    QCoreApplication::processEvents();
    w->removeEventFilter(&watch);
    return watch.painted;
}

// The child's last words: "painted" (or `said`), then an end without tearing the window down
// (which is no part of the start).
[[noreturn]] inline void sayAndEnd(const char *said)
{
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(said);
    out.write("\n");
    out.flush();
    std::_Exit(0);
}

// The empty window's child: a maximized QMainWindow shown and painted.
inline int runEmptyChild()
{
    QMainWindow window;
    window.setWindowState(Qt::WindowMaximized);
    window.show();
    if (!waitForPaint(&window))
        return 1;
    sayAndEnd("painted");
}

// One start of this binary with `args`, in ms from the process start to its "painted"; -1 when
// it said anything else.
inline double startOnce(const QStringList &args)
{
    const QString self = QCoreApplication::applicationFilePath();
    QElapsedTimer t;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    t.start();
    child.start(self, args);
    QByteArray said;
    while (!said.contains('\n') && child.waitForReadyRead(30000))
        said += child.readAllStandardOutput();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    child.waitForFinished(30000);
    return said.trimmed() == "painted" ? ms : -1;
}

// The benchmark loop of a program's start (`args`) paired with the empty window's
// ("--child=empty"); use with UseManualTime.
inline void startPaired(benchmark::State &state, const QStringList &args)
{
    const QStringList empty{QStringLiteral("--child=empty")};
    double emptySum = 0, programSum = 0;
    for (auto _ : state) {
        const double e = startOnce(empty);
        const double p = startOnce(args);
        if (e < 0 || p < 0) {
            state.SkipWithError("the child did not paint its window, or showed a message");
            break;
        }
        emptySum += e;
        programSum += p;
        state.SetIterationTime(p / 1000);
    }
    if (emptySum > 0) {
        state.counters["empty_ms"] = benchmark::Counter(emptySum, benchmark::Counter::kAvgIterations);
        state.counters["ratio_to_empty"] = programSum / emptySum;
    }
}

} // namespace processstart
