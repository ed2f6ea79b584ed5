// TMK5824's start-up work before its main window shows: the start-up settings and the language
// file (completed with the default texts), the main window's own settings, and the last link
// file of 98 scales read into the scale list and the grid. Goal: well under 100 ms.
#include "core/base/files.h"
#include "core/corvex_machine.h"
#include "core/startup.h"
#include "scale_link/corvex_settings.h"
#include "scale_link/scale_grid.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Writes 98 CRLF-ended lines of tab-separated fields: 12 leading fields ending with the line's
// number, then five groups of five fields, then three closing fields, 40 fields in all.
QByteArray linkFile()
{
    QByteArray out;
    for (int n = 1; n <= 98; ++n) {
        QList<QByteArray> f = {"Y", "Dept", "Y", "Scale " + QByteArray::number(n), "counter",
                               "192.168.1." + QByteArray::number(n), "d0.SCR", "d1.SCR", "meat.TXP", "meat.TXU",
                               "keys.KEY", QByteArray::number(n)};
        for (int k = 0; k < 5; ++k)
            f << "1" << "2026-12-13 08:00:00" << "2026-12-20 23:59:00" << "0" << "30";
        f << "DPLU" << "UPLU" << "HK";
        out += f.join('\t') + "\r\n";
    }
    return out;
}

struct ProgramFolder {
    QTemporaryDir dir;
    ProgramFolder()
    {
        // The open result is not checked; a file that cannot be opened is left absent.
        auto write = [this](const char *name, const QByteArray &bytes) {
            QFile f(dir.filePath(QLatin1String(name)));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        };
        // The [Applition] entry SetIpConfig names shop.CVX, the file written next.
        write("SYSTEM.CFG", "[Language]\r\nCode=ENGLISH\r\nlngstr=_en\r\n[Applition]\r\nSetIpConfig=shop.CVX\r\n"
                            "[Comm]\r\nPort=1\r\nBaudRate=2\r\n[Default]\r\ntasktimer=1\r\n");
        write("shop.CVX", linkFile());
        // The shipped language file, when the build has one beside the programs.
        const QString shipped = qEnvironmentVariable("SUITE_BIN_DIR") + QStringLiteral("/tmk5824_en.lng");
        // QFile::copy returns false without copying when the source is missing, for example when
        // SUITE_BIN_DIR is unset; start-up then runs without a language file in the folder.
        QFile::copy(shipped, dir.filePath(QStringLiteral("tmk5824_en.lng")));
    }
};

// Each pass rebuilds start-up, settings, list and grid from the files, so no object carries state
// from an earlier pass.
void BM_StartupWork(benchmark::State &state)
{
    ProgramFolder folder;
    const QString path = folder.dir.path();
    for (auto _ : state) {
        tmk::Startup startup = tmk::InitStartup(path);
        tmk5824::CorvexSettings settings;
        settings.load(startup.systemCfg(), path, startup.values().barcodeElements);
        const tmk5824::StartLinkFile start = tmk5824::startLinkFile(QString(), settings, startup.language().path());
        tmk::TMachineList list;
        list.Dir = path;
        QList<tmk::LinkFileIssue> issues;
        // A pass counts as read only when loading succeeds, exactly 98 scales come back and no
        // issue was recorded.
        if (!list.LoadFromFile(start.path, nullptr, &issues) || list.Count() != 98 || !issues.isEmpty())
            state.SkipWithError("link file not read");
        tmk5824::ScaleGrid grid;
        benchmark::DoNotOptimize(grid.loadFrom(list));
    }
}
BENCHMARK(BM_StartupWork)->Unit(benchmark::kMillisecond);

// Times reading the link file alone, with one list reused on every pass.
void BM_LoadLinkFile(benchmark::State &state)
{
    ProgramFolder folder;
    tmk::TMachineList list;
    list.Dir = folder.dir.path();
    const QString in = folder.dir.filePath(QStringLiteral("shop.CVX"));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.LoadFromFile(in));
}
BENCHMARK(BM_LoadLinkFile)->Unit(benchmark::kMillisecond);

// The list is loaded once outside the loop; each pass then writes it to saved.CVX again.
void BM_SaveLinkFile(benchmark::State &state)
{
    ProgramFolder folder;
    tmk::TMachineList list;
    list.Dir = folder.dir.path();
    list.LoadFromFile(folder.dir.filePath(QStringLiteral("shop.CVX")));
    const QString out = folder.dir.filePath(QStringLiteral("saved.CVX"));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.SaveToFile(out));
}
BENCHMARK(BM_SaveLinkFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
