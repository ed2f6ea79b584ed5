// The boot file job against the simulated LPC2103 boot loader on a pseudo-terminal.
#include "worker_support.h"

#include "printer_flash/flash_formats.h"
#include "tools/isp_sim/isp_sim.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace romflash;

namespace {

// A boot file with a usual vector table, patched like the window does before the job.
QByteArray bootImage(int size)
{
    QByteArray image(size, '\0');
    QRandomGenerator random(7);
    for (char &c : image)
        c = char(random.bounded(256));
    for (int v = 0; v < 8; ++v)
        image.replace(4 * v, 4, QByteArray::fromHex("18f09fe5"));
    EXPECT_EQ(checkAndPatchBootFile(image), BootFileCheck::Accepted);
    return image;
}

class IspJobTest : public ::testing::Test {
protected:
    void start(bool throttle)
    {
        device = std::make_unique<sim::IspSim>(sim::IspSim::Options{throttle, 0, QString()});
        QString error;
        ASSERT_TRUE(device->start(&error)) << error.toStdString();
        rig.worker.portName = device->portPath();
        rig.worker.downloadRate = rig.worker.startRate = 115200;
        rig.worker.sectorCount = 7;
        rig.worker.ramAddress = 0x40000200;
        rig.worker.runAddress = 0;
        rig.worker.thumbMode = false;
    }
    int countCommands(char letter) const
    {
        int n = 0;
        for (const QByteArray &c : device->commands())
            n += c.startsWith(letter) ? 1 : 0;
        return n;
    }

    testsupport::WorkerRig rig;
    std::unique_ptr<sim::IspSim> device;
};

TEST_F(IspJobTest, WritesTheBootFileIntoSectorZeroAndStartsIt)
{
    start(true);
    const QByteArray image = bootImage(4096);
    QList<QPair<qint64, qint64>> progress;
    QStringList status;
    QObject context;
    QObject::connect(&rig.worker, &TCommThread::progress, &context, [&](qint64 p, qint64 t) { progress.append({p, t}); });
    QObject::connect(&rig.worker, &TCommThread::statusText, &context, [&](const QString &s) { status << s; });
    rig.worker.dataStream = image;

    ASSERT_EQ(rig.worker.runJob(JobIsp), ErrNone) << rig.debugLog().right(3000).toStdString();

    EXPECT_TRUE(device->flash().left(4096) == image);
    EXPECT_TRUE(device->userCodeValid()) << "after a reset the boot ROM must run the new code";
    EXPECT_EQ(device->goCount(), 1);
    EXPECT_EQ(device->lastGo(), "G 0 A");
    const QList<QByteArray> commands = device->commands();
    EXPECT_TRUE(commands.contains("P 0 7"));
    EXPECT_TRUE(commands.contains("E 0 7"));
    EXPECT_TRUE(commands.contains("C 0 1073742336 4096"));
    EXPECT_EQ(countCommands('W'), 114); // 4096 bytes in pieces of 36, the last one padded
    EXPECT_EQ(status, (QStringList{"Erase chip", "Copy to Ram", "Copy to flash", "Run"}));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (QPair<qint64, qint64>{4096, 4096}));
    EXPECT_LT(progress.size(), 114) << "progress reports are throttled";
    EXPECT_FALSE(rig.worker.uart().hasHandle());
    const QString log = rig.debugLog();
    EXPECT_TRUE(log.contains("CPU:LPC2103"));
    EXPECT_TRUE(log.contains("Boot Ver:221"));
    EXPECT_TRUE(log.contains("Write RAM[40000200] 36字节"));
    EXPECT_TRUE(log.contains("Program at 0x00000000 from 0x40000200, Len=0x1000"));
}

// Every way a boot loader can refuse, and what the job makes of it.
TEST_F(IspJobTest, BootLoaderAnswersDecideTheOutcome)
{
    struct Case {
        const char *name;
        std::function<void(sim::IspSim &, TCommThread &)> setup;
        int error;
        int wCommands; // -1: not checked
    };
    const Case cases[] = {
        // "RESEND" asks for the same data lines again, not for a new write command.
        {"two resends", [](sim::IspSim &d, TCommThread &) { d.setResendCount(2); }, ErrNone, 28},
        {"three resends", [](sim::IspSim &d, TCommThread &) { d.setResendCount(3); }, ErrIsp, 1},
        // "10" (compare error) is not "0".
        {"copy refused with 10", [](sim::IspSim &d, TCommThread &) { d.setForcedCode('C', 10); }, ErrIsp, -1},
        {"erase refused with 7", [](sim::IspSim &d, TCommThread &) { d.setForcedCode('E', 7); }, ErrIsp, 0},
        // The LPC2103 has sectors 0..7.
        {"sector count 8", [](sim::IspSim &, TCommThread &w) { w.sectorCount = 8; }, ErrIsp, 0},
        // With the echo left on, an echoed command is not its answer.
        {"echo stays on", [](sim::IspSim &d, TCommThread &) { d.setEchoStuck(true); }, ErrNone, 28},
        {"silent", [](sim::IspSim &d, TCommThread &) { d.setSilent(true); }, ErrIsp, 0},
        {"port missing", [](sim::IspSim &, TCommThread &w) { w.portName = QStringLiteral("/dev/nonexistent-tty"); },
         ErrOpenPort, 0},
    };
    start(false);
    const QByteArray image = bootImage(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device->powerCycle();
        device->resetStats();
        device->setResendCount(0);
        device->setForcedCode('C', -1);
        device->setForcedCode('E', -1);
        device->setEchoStuck(false);
        device->setSilent(false);
        rig.worker.portName = device->portPath();
        rig.worker.sectorCount = 7;
        c.setup(*device, rig.worker);
        rig.worker.dataStream = image;
        EXPECT_EQ(rig.worker.runJob(JobIsp), c.error);
        EXPECT_FALSE(rig.worker.uart().hasHandle());
        if (c.wCommands >= 0) {
            EXPECT_EQ(countCommands('W'), c.wCommands);
        }
        if (c.error == ErrNone) {
            EXPECT_TRUE(device->flash().left(1000) == image);
            EXPECT_EQ(device->goCount(), 1);
        } else {
            EXPECT_EQ(device->goCount(), 0);
        }
    }
}

TEST_F(IspJobTest, RefusesAnImageTheBootRomWouldNotRunBeforeOpeningThePort)
{
    start(false);
    QByteArray image = bootImage(256);
    image[0] = char(image[0] + 1);
    rig.worker.dataStream = image;
    EXPECT_EQ(rig.worker.runJob(JobIsp), ErrIsp);
    EXPECT_TRUE(device->commands().isEmpty());
    rig.worker.dataStream = bootImage(4097);
    EXPECT_EQ(rig.worker.runJob(JobIsp), ErrIsp);
    EXPECT_TRUE(device->commands().isEmpty());
    EXPECT_EQ(device->bytesIn(), 0);
}

// A sector count or rate from a broken settings file ends the job before a byte is sent.
TEST_F(IspJobTest, RefusesSettingsOutOfRangeBeforeSendingAnything)
{
    start(false);
    struct Case {
        int sectors;
        int rate;
    };
    for (const Case c : {Case{-1, 115200}, Case{22, 115200}, Case{2147483647, 115200}, Case{7, 0}, Case{7, -9600}}) {
        SCOPED_TRACE(testing::Message() << c.sectors << " " << c.rate);
        rig.worker.sectorCount = c.sectors;
        rig.worker.downloadRate = rig.worker.startRate = c.rate;
        rig.worker.dataStream = bootImage(256);
        EXPECT_EQ(rig.worker.runJob(JobIsp), ErrIsp);
        EXPECT_EQ(device->bytesIn(), 0);
        EXPECT_TRUE(rig.debugLog().contains("ISP settings invalid"));
    }
}

// The Go command names the run address in decimal and the mode the settings ask for.
TEST_F(IspJobTest, GoCommandCarriesTheRunAddressAndMode)
{
    start(false);
    struct Case {
        quint32 address;
        bool thumb;
        const char *go;
    };
    for (const Case c : {Case{0, false, "G 0 A"}, Case{0x200, true, "G 512 T"}, Case{0x1000, false, "G 4096 A"}}) {
        SCOPED_TRACE(c.go);
        device->powerCycle();
        device->resetStats();
        rig.worker.runAddress = c.address;
        rig.worker.thumbMode = c.thumb;
        rig.worker.dataStream = bootImage(300);
        ASSERT_EQ(rig.worker.runJob(JobIsp), ErrNone);
        EXPECT_EQ(device->lastGo(), c.go);
        EXPECT_TRUE(rig.debugLog().contains(QStringLiteral("Run at 0x") + hexDigits(c.address, 8)));
    }
}

// Cancel makes the job fail as any ISP step does: error 6, not the user-cancel code of the
// windowed transfer.
TEST_F(IspJobTest, CancelEndsTheJobAndLeavesThePortFree)
{
    start(true);
    const QByteArray image = bootImage(4096);
    // Cancel while the sector is being synchronised, erased, and written.
    for (char step : {'J', 'E', 'W'}) {
        SCOPED_TRACE(step);
        device->powerCycle();
        device->resetStats();
        rig.worker.dataStream = image;
        const int error = rig.runCancelling(JobIsp, [&] {
            const auto commands = device->commands();
            return std::any_of(commands.begin(), commands.end(), [&](const QByteArray &c) { return c.startsWith(step); });
        });
        EXPECT_EQ(error, ErrIsp);
        EXPECT_FALSE(rig.worker.uart().hasHandle());
        EXPECT_EQ(device->goCount(), 0);
    }
    // The next job runs normally.
    device->powerCycle();
    rig.worker.dataStream = image;
    EXPECT_EQ(rig.worker.runJob(JobIsp), ErrNone);
}

} // namespace
