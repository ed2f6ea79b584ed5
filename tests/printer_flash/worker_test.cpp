// The worker's job cycle and its two raw serial jobs (boot trigger, debug monitor).
#include "worker_support.h"

#include "tools/printer_loader_sim/printer_loader_sim.h"
#include "tools/sim_support/pty_link.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace romflash;

namespace {

TEST(Worker, JobZeroDoesNothingAndSucceeds)
{
    testsupport::WorkerRig rig;
    // The old text lets the check below tell a log that was emptied from one that was merely
    // created.
    rig.folder.write(QStringLiteral("debug.log"), "old");
    // runJob runs the job on the calling thread and returns its error code, so the worker is idle
    // again right after.
    EXPECT_EQ(rig.worker.runJob(JobIdle), ErrNone);
    EXPECT_FALSE(rig.worker.isBusy());
    EXPECT_TRUE(QFile::exists(rig.folder.file(QStringLiteral("debug.log"))));
    EXPECT_TRUE(rig.folder.read(QStringLiteral("debug.log")).isEmpty());
}

// Two copies on one program folder each keep their own log; the name is free again once its copy
// has ended.
TEST(Worker, TwoCopiesOnOneFolderLogToTwoFiles)
{
    testsupport::WorkerRig rig;
    EXPECT_EQ(rig.worker.logFileName(), rig.folder.file(QStringLiteral("debug.log")));
    {
        // A second worker on the same folder finds debug.log taken and gets debug2.log instead.
        romflash::TCommThread second(rig.folder.path());
        EXPECT_EQ(second.logFileName(), rig.folder.file(QStringLiteral("debug2.log")));
        rig.folder.write(QStringLiteral("debug.log"), "first's old log");
        rig.folder.write(QStringLiteral("debug2.log"), "second's old log");
        // Each idle job empties only its own log and leaves the other copy's log untouched.
        EXPECT_EQ(second.runJob(JobIdle), ErrNone);
        EXPECT_TRUE(rig.folder.read(QStringLiteral("debug2.log")).isEmpty());
        EXPECT_EQ(rig.folder.read(QStringLiteral("debug.log")), "first's old log");
        EXPECT_EQ(rig.worker.runJob(JobIdle), ErrNone);
        EXPECT_TRUE(rig.folder.read(QStringLiteral("debug.log")).isEmpty());
    }
    // The second copy has been destroyed, so debug2.log is free again while the first copy still
    // holds debug.log.
    romflash::TCommThread third(rig.folder.path());
    EXPECT_EQ(third.logFileName(), rig.folder.file(QStringLiteral("debug2.log")));
}

TEST(Worker, BootTriggerEndsWhenThePrinterAnswers)
{
    testsupport::WorkerRig rig;
    sim::PrinterLoaderSim printer;
    ASSERT_TRUE(printer.start());
    rig.worker.portName = printer.portPath();
    EXPECT_EQ(rig.worker.runJob(JobBootTrigger), ErrNone);
    EXPECT_TRUE(printer.console().startsWith('a'));
    // The job closes the port once the printer has answered.
    EXPECT_FALSE(rig.worker.uart().hasHandle());

    // A line where nobody answers: the job sends "a" until Cancel.
    sim::PtyLink silent;
    ASSERT_TRUE(silent.open(QString(), nullptr));
    rig.worker.portName = silent.portPath();
    QByteArray heard;
    // readSome waits 0 ms here, so the condition never stalls runCancelling's 5 ms polling loop.
    const int error = rig.runCancelling(JobBootTrigger, [&] {
        heard += silent.readSome(64, 0);
        return heard.size() >= 3;
    });
    EXPECT_EQ(error, ErrUserCancel);
    // Three bytes of "aaa" show that the job kept repeating its trigger on the silent line.
    EXPECT_EQ(heard.left(3), "aaa");
    EXPECT_FALSE(rig.worker.uart().hasHandle());
}

TEST(Worker, DebugMonitorPassesConsoleDataOnUntilCancel)
{
    testsupport::WorkerRig rig;
    sim::PrinterLoaderSim printer;
    ASSERT_TRUE(printer.start());
    rig.worker.portName = printer.portPath();
    rig.worker.startRate = 38400;
    QByteArray shown;
    QObject context;
    QObject::connect(&rig.worker, &TCommThread::debugData, &context, [&](const QByteArray &b) { shown += b; });
    bool sent = false;
    const int error = rig.runCancelling(JobDebugMonitor, [&] {
        // The console text goes out only once the job's port is open, and only once.
        if (!sent && rig.worker.uart().isOpen()) {
            printer.sendConsole("boot ok\r\nready");
            sent = true;
        }
        // "boot ok\r\nready" is 7 + 2 + 5 = 14 bytes, so Cancel comes once all of it has been
        // passed on.
        return shown.size() >= 14;
    });
    EXPECT_EQ(error, ErrUserCancel);
    EXPECT_EQ(shown, "boot ok\r\nready");
    EXPECT_FALSE(rig.worker.uart().hasHandle());
}

} // namespace
