// The start of TMK5824, Tagsmith and Romflash to a drawn window, each a new process on the
// offscreen platform, paired with the start of an empty maximized QMainWindow right before it
// (bench/process_start.h). Goal: each program at most twice the empty window
// (ratio_to_empty <= 2).
//  - TMK5824 on the demo link file (demo.cvx, named as its argument as the demo starts it), with
//    the settings, language files, user store and data module of its main.
//  - Tagsmith with the demo label (demo.scr) named as its argument.
//  - Romflash with its shipped settings (iap.ini).
// The program folders are built from the shipped files of the build's program folder
// (SUITE_BIN_DIR, else ../bin beside this benchmark).
#include "process_start.h"

#include "core/data_module.h"
#include "core/startup.h"
#include "core/user_store.h"
#include "label_editor/ui/label_surface.h"
#include "label_editor/ui/main_form.h"
#include "printer_flash/ui/main_form.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/scale_grid_view.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using processstart::sayAndEnd;
using processstart::waitForPaint;

QString binDir()
{
    const QString env = qEnvironmentVariable("SUITE_BIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : env;
}

// A program folder with the language files of the build's program folder and the named shipped
// files; `settings` becomes SYSTEM.CFG when given.
struct ProgramFolder {
    QTemporaryDir dir;
    bool complete = true;
    ProgramFolder(const QStringList &files, const QByteArray &settings = {})
    {
        const QDir bin(binDir());
        QStringList all = bin.entryList({QStringLiteral("*.lng")}, QDir::Files);
        for (const QString &f : files)
            all << f;
        for (const QString &f : all)
            complete = QFile::copy(bin.filePath(f), dir.filePath(f)) && complete;
        if (!settings.isEmpty()) {
            QFile cfg(dir.filePath(QStringLiteral("SYSTEM.CFG")));
            complete = cfg.open(QIODevice::WriteOnly) && cfg.write(settings) == settings.size() && complete;
        }
    }
    QString path() const { return dir.path(); }
};

// The demo settings of TMK5824's and Tagsmith's demo folders.
QByteArray demoSettings()
{
    QFile f(binDir() + QStringLiteral("/demo.CFG"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- the children: each as its program's main makes and shows its window ----

int runTmk5824(const QString &folder, const QString &argument)
{
    qputenv("SCALESUITE_PROGRAM_DIR", folder.toLocal8Bit());
    const QString userStore = tmk::TUserManager::defaultPath(folder);
    QStringList problems;
    tmk::StartupHooks hooks;
    hooks.writeDefaultUsers = [&] {
        QString error;
        if (!tmk::WriteDefaultUsers(userStore, tmk::defaultUsersFrom(tmk::IniFile(tmk::TConfig::fileIn(folder))), &error))
            problems << error;
    };
    tmk::Startup startup = tmk::InitStartup(folder, hooks);
    tmk::TUserManager users(userStore);
    tmk::TDM dm(folder);
    try {
        dm.dataModuleCreate();
    } catch (const std::exception &) {
        return 1;
    }
    bool told = false;
    tmk5824::CorvexHooks quiet;
    quiet.message = [&told](QMessageBox::Icon, const QString &) { told = true; };
    tmk5824::TCorvexForm form(startup, argument, quiet);
    form.showMaximized();
    if (!waitForPaint(form.gridView()->viewport()))
        return 1;
    const bool linked = form.scaleGrid().text(1, tmk5824::ScaleGrid::Address) == QLatin1String("127.0.0.2");
    sayAndEnd(told || !linked ? "message" : "painted");
}

int runTagsmith(const QString &folder, const QString &label)
{
    tagsmith::TMainForm form(folder);
    form.show();
    if (!form.OpenscrFile(label))
        return 1;
    if (!waitForPaint(form.surface()))
        return 1;
    sayAndEnd("painted");
}

int runRomflash(const QString &folder)
{
    romflash::TfrmMain form(folder);
    form.show();
    if (!waitForPaint(&form))
        return 1;
    sayAndEnd("painted");
}

// ---- the measures ----

void BM_ProcessStartTmk5824Demo(benchmark::State &state)
{
    QByteArray settings = demoSettings();
    ProgramFolder folder({QStringLiteral("demo.cvx"), QStringLiteral("demo.TXP"), QStringLiteral("demo.MSG"),
                          QStringLiteral("demo.INFO"), QStringLiteral("update.TXP")},
                         settings);
    if (!folder.complete || settings.isEmpty()) {
        state.SkipWithError("the shipped demo files are not in the program folder of the build");
        return;
    }
    const QStringList args{QStringLiteral("--child=tmk5824"), folder.path(), QStringLiteral("demo.cvx")};
    processstart::startOnce(args);   // the first start writes the user store and the database
    processstart::startPaired(state, args);
}
BENCHMARK(BM_ProcessStartTmk5824Demo)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ProcessStartTagsmithDemo(benchmark::State &state)
{
    ProgramFolder folder({QStringLiteral("demo.scr")}, demoSettings());
    if (!folder.complete) {
        state.SkipWithError("the shipped demo label is not in the program folder of the build");
        return;
    }
    const QStringList args{QStringLiteral("--child=tagsmith"), folder.path(), folder.dir.filePath(QStringLiteral("demo.scr"))};
    processstart::startOnce(args);
    processstart::startPaired(state, args);
}
BENCHMARK(BM_ProcessStartTagsmithDemo)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ProcessStartRomflash(benchmark::State &state)
{
    ProgramFolder folder({QStringLiteral("iap.ini")});
    if (!folder.complete) {
        state.SkipWithError("the shipped iap.ini is not in the program folder of the build");
        return;
    }
    const QStringList args{QStringLiteral("--child=romflash"), folder.path()};
    processstart::startOnce(args);
    processstart::startPaired(state, args);
}
BENCHMARK(BM_ProcessStartRomflash)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 2 && QByteArray(argv[1]).startsWith("--child=")) {
        const QByteArray mode = QByteArray(argv[1] + 8);
        const QString folder = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
        const QString extra = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
        if (mode == "tmk5824")
            return runTmk5824(folder, extra);
        if (mode == "tagsmith")
            return runTagsmith(folder, extra);
        if (mode == "romflash")
            return runRomflash(folder);
        return processstart::runEmptyChild();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
