/*
 * Connects the main window's program update and the factory set-up to ProgramUpdateRuns. runEnv
 * builds a fresh run environment from the form for each run: its language, transport, transfer
 * control, status window, day log, a day code seed from the system config, and two event-loop
 * callbacks. updateProgram refuses while a transfer is busy, asks for a .hex file, runs the
 * download over the grid's selected scales and reports in a message box. DownloadFactoryFromConfig
 * reads the factory config from the program folder instead and reports a failure in the status
 * window.
 */
#include "program_update_commands.h"

#include "core/base/ini_file.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"
#include "scale_link/program_update.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace tmk5824 {

namespace {

ProgramUpdateRuns::Env runEnv(TCorvexForm &form)
{
    // The comm settings are applied before the transport is handed to the run.
    form.applyCommSettings();
    ProgramUpdateRuns::Env e;
    e.language = &form.startup().language();
    e.comm = &form.transport();
    e.control = &form.transfers();
    e.status = &form.statusForm();
    e.log = &form.dayLog();
    // The service staff's seed of the day code; the built-in one unless the installation has its own.
    e.dayCodeSeed = quint16(form.startup().systemCfg().readInteger(QStringLiteral("Service"),
                                                                   QStringLiteral("DayCodeSeed"), kDefaultDayCodeSeed));
    // Lets the window handle events between steps of a run.
    e.pump = [] { QCoreApplication::processEvents(); };
    // Waits `ms` in a nested event loop rather than sleeping, so the window keeps repainting and
    // taking input during the pause.
    e.pause = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    return e;
}

void updateProgram(TCorvexForm &form)
{
    if (form.transfers().isBusy()) {
        form.showSystemBusy();
        return;
    }
    const QString file = form.hooks().askOpenFileIn(QStringLiteral("Update!"), form.programDir(),
                                                    QStringLiteral("Binary Files (*.hex);;All Files (*)"),
                                                    QStringLiteral("hex"));
    // An empty name is a cancelled dialog; a path that is not a regular file is dropped the same
    // way.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    ProgramUpdateRuns runs(runEnv(form));
    // Without a selected scale every row is marked skipped and the run ends with its closing
    // lines; the box tells why nothing was updated.
    const bool noneSelected = runs.rowsToServe(form.scaleGrid()).isEmpty();
    // Runs even with no scale selected, so the grid rows get their skipped marks and the closing
    // lines.
    const bool ran = runs.DownloadProgramFile(form.scaleGrid(), file, false);
    if (noneSelected)
        form.hooks().message(QMessageBox::Information, runs.noScaleSelectedText());
    else if (!ran)
        form.hooks().message(QMessageBox::Warning, runs.lastError());
}

} // namespace

bool DownloadFactoryFromConfig(TCorvexForm &form)
{
    ProgramUpdateRuns runs(runEnv(form));
    // Set before the run so that every factory record waits the longer reply time.
    form.transport().setRetryInterval(kFactoryReplyWaitMs);
    const FactoryConfig config = ReadFactoryConfig(form.programDir());
    const bool ok = runs.DownloadFactorySetup(form.scaleGrid(), config.block, config.programFile, config.problems);
    if (!ok)
        form.statusForm().addLine(runs.lastError());
    return ok;
}

void installProgramUpdateCommands(TCorvexForm &form)
{
    form.setCommand(QStringLiteral("UpdateItem"), [&form] { updateProgram(form); });
}

} // namespace tmk5824
