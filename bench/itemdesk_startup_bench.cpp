// Itemdesk's start to a drawn window, offscreen: the main window built, shown and painted, with
// the last sheet of 20000 PLUs and its messages opened at the start. Beside it the same start
// with no sheet, and a process that shows an empty QMainWindow as the baseline of what any Qt
// program's start costs on this machine. The process measures are this program started again in
// a child mode that builds the window, waits for its first painted frame, says so and ends, each
// paired with an empty window's start right before it (bench/process_start.h). Goal: with the
// sheet at most twice the empty window (ratio_to_empty <= 2). The in-process measures build the
// window again and again in one process (fonts, style and plugins already loaded).
#include "core/plu_sheet.h"
#include "core/base/files.h"
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/sheet_view.h"
#include "process_start.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

constexpr int Plus = 20000;

using processstart::waitForPaint;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A program folder; with `sheet` SYSTEM.CFG names a sheet of 20000 PLUs with messages as the
// last file, which the window opens at its start.
struct ProgramFolder {
    QTemporaryDir dir;
    explicit ProgramFolder(bool sheet)
    {
        QByteArray cfg = "[Language]\r\nCode=ENGLISH\r\nlngstr=_en\r\n[Decimal]\r\nPosition=2\r\n";
        if (sheet) {
            const tmk::PluLineOptions options{tmk::PluLineVariant::PluManager, false, false, false};
            QList<tmk::TPlu> plus;
            QList<tmk::AnsiString> messages;
            for (int i = 0; i < Plus; ++i) {
                tmk::TPlu p;
                p.HotKey = i < 224 ? i + 1 : 0;
                p.Name = "Fresh produce item " + QByteArray::number((i * 7919) % Plus);
                p.LfCode = 100000 + i;
                p.Code = QByteArray::number(4000000 + i);
                p.BarcodeType = 7;
                p.UnitPrice = 100 + i * 7 % 99999;
                p.WeightUnit = 4;
                p.DeptNo = i % 99;
                p.Tare = (i % 10) * 0.005;
                p.ShelfTime = i % 30;
                p.Tolerance = 5;
                p.MessageNo = i + 1;
                p.DateText = "2024-05-01";
                plus.append(p);
                messages.append("Keep refrigerated\r\nBest before printed date\r\nPLU " + QByteArray::number(i));
            }
            const QString path = dir.filePath(QStringLiteral("S.TXP"));
            tmk::writePluSheet(path, plus, options);
            tmk::files::writeAtomic(dir.filePath(QStringLiteral("S.MSG")), tmk::formatMessageFile(messages, 8, false));
            cfg += "[Applition]\r\nFileName=" + path.toLocal8Bit() + "\r\n";
        }
        writeFile(dir.filePath(QStringLiteral("SYSTEM.CFG")), cfg);
    }
};

itemdesk::TMainForm::Hooks quietHooks(QStringList *messages)
{
    itemdesk::TMainForm::Hooks hooks;
    hooks.message = [messages](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        *messages << text;
        return int(tmk::mrOk);
    };
    return hooks;
}

void startItemdesk(benchmark::State &state, bool withSheet)
{
    ProgramFolder folder(withSheet);
    for (auto _ : state) {
        QStringList messages;
        auto form = std::make_unique<itemdesk::TMainForm>(folder.dir.path(), QStringList{}, nullptr, quietHooks(&messages));
        form->show();
        const bool painted = waitForPaint(form->grid()->viewport());
        state.PauseTiming();
        if (!painted)
            state.SkipWithError("the grid was not painted");
        else if (form->sheet().pluCount() != (withSheet ? Plus : 0) || !messages.isEmpty())
            state.SkipWithError("the sheet was not opened, or a message was shown");
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_ItemdeskStartWithSheet(benchmark::State &state) { startItemdesk(state, true); }
BENCHMARK(BM_ItemdeskStartWithSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ItemdeskStartNoSheet(benchmark::State &state) { startItemdesk(state, false); }
BENCHMARK(BM_ItemdeskStartNoSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: an empty main window, maximized, shown and painted.
void BM_EmptyMainWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        auto w = std::make_unique<QMainWindow>();
        w->setWindowState(Qt::WindowMaximized);
        w->show();
        const bool painted = waitForPaint(w.get());
        state.PauseTiming();
        if (!painted)
            state.SkipWithError("the window was not painted");
        w.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmptyMainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// The child mode: "--child=itemdesk <folder>" or "--child=empty".
int runChild(const QString &mode, const QString &folder)
{
    if (mode != QLatin1String("itemdesk"))
        return processstart::runEmptyChild();
    QStringList messages;
    itemdesk::TMainForm form(folder, QStringList{}, nullptr, quietHooks(&messages));
    form.show();
    if (!waitForPaint(form.grid()->viewport()))
        return 1;
    processstart::sayAndEnd(messages.isEmpty() ? "painted" : "message");
}

// Each start of Itemdesk paired with an empty window's right before it (ratio_to_empty; goal:
// with the sheet at most 2).
void BM_ProcessStartItemdeskWithSheet(benchmark::State &state)
{
    ProgramFolder folder(true);
    const QStringList args{QStringLiteral("--child=itemdesk"), folder.dir.path()};
    processstart::startOnce(args);   // the first start writes the database
    processstart::startPaired(state, args);
}
BENCHMARK(BM_ProcessStartItemdeskWithSheet)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ProcessStartItemdeskNoSheet(benchmark::State &state)
{
    ProgramFolder folder(false);
    const QStringList args{QStringLiteral("--child=itemdesk"), folder.dir.path()};
    processstart::startOnce(args);
    processstart::startPaired(state, args);
}
BENCHMARK(BM_ProcessStartItemdeskNoSheet)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ProcessStartEmptyMainWindow(benchmark::State &state)
{
    for (auto _ : state) {
        const double ms = processstart::startOnce({QStringLiteral("--child=empty")});
        if (ms < 0) {
            state.SkipWithError("the child did not paint its window");
            break;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_ProcessStartEmptyMainWindow)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 2 && QByteArray(argv[1]).startsWith("--child="))
        return runChild(QString::fromLocal8Bit(argv[1] + 8), argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
