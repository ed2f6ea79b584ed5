// Writing a boot file through the simulated LPC2103 boot loader at 115200 baud, the simulator
// pacing both directions to the line rate: the flash tool's ISP job beside Debian's lpc21isp on
// the same simulator and image. The image is the largest the ISP job takes (4096 bytes, flash
// sector 0). Counters: the image's own wire time (10 bits a byte at the rate), the time over it,
// and the time over the wire time of all the bytes the dialogue moved. Both read the boot file
// from disk inside the timed run; ours reads and checks it the way the window's ISP command does.
#include "core/base/files.h"
#include "printer_flash/comm_thread.h"
#include "printer_flash/flash_formats.h"
#include "qt_benchmark_main.h"
#include "tools/isp_sim/isp_sim.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRate = 115200;

QByteArray bootImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i * 31 + 7);
    // A boot file as a build leaves it: its length in the word at 4, the vectors summing to zero.
    for (int b = 0; b < 4; ++b)
        image[4 + b] = char(quint32(size) >> (8 * b));
    romflash::checkAndPatchBootFile(image);
    return image;
}

// Runs `flashOnce` on a freshly powered-up simulator for each iteration, timing each run, and
// reports the counters over all runs.
template <typename Flash>
void timeRuns(benchmark::State &state, sim::IspSim &device, int imageSize, const char *failure, Flash flashOnce)
{
    double seconds = 0;
    int runs = 0;
    device.resetStats();
    for (auto _ : state) {
        device.powerCycle();
        QElapsedTimer clock;
        clock.start();
        if (!flashOnce()) {
            state.SkipWithError(failure);
            return;
        }
        const double elapsed = clock.nsecsElapsed() / 1e9;
        seconds += elapsed;
        ++runs;
        state.SetIterationTime(elapsed);
    }
    const double imageWire = imageSize * 10.0 / kRate;
    const double trafficWire = double(device.bytesIn() + device.bytesOut()) / runs * 10.0 / kRate;
    state.counters["image_wire_s"] = imageWire;
    state.counters["x_image_wire"] = seconds / runs / imageWire;
    state.counters["x_traffic_wire"] = seconds / runs / trafficWire;
}

// The boot file in `folder`; empty when it could not be written.
QString writeBootFile(const QTemporaryDir &folder, int size)
{
    const QString file = folder.filePath(QStringLiteral("boot.bin"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bootImage(size)) != size)
        return {};
    return file;
}

void BM_RomflashIspJob(benchmark::State &state)
{
    const int size = int(state.range(0));
    QTemporaryDir folder;
    const QString file = writeBootFile(folder, size);
    if (file.isEmpty()) {
        state.SkipWithError("image not written");
        return;
    }
    sim::IspSim device;
    if (!device.start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    romflash::TCommThread worker(folder.path());
    worker.portName = device.portPath();
    worker.startRate = worker.downloadRate = kRate;
    timeRuns(state, device, size, "ISP job failed", [&] {
        QByteArray image;
        if (!tmk::files::readAll(file, image) || romflash::checkAndPatchBootFile(image) != romflash::BootFileCheck::Accepted)
            return false;
        worker.dataStream = image;
        return worker.runJob(romflash::JobIsp) == romflash::ErrNone;
    });
}

void BM_Lpc21isp(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QString client = QStandardPaths::findExecutable(QStringLiteral("lpc21isp"));
    if (client.isEmpty()) {
        state.SkipWithError("lpc21isp is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString file = writeBootFile(folder, size);
    if (file.isEmpty()) {
        state.SkipWithError("image not written");
        return;
    }
    sim::IspSim device;
    if (!device.start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    timeRuns(state, device, size, "lpc21isp failed", [&] {
        QProcess isp;
        isp.start(client, {QStringLiteral("-bin"), file, device.portPath(), QString::number(kRate), QStringLiteral("12000")});
        return isp.waitForFinished(120000) && isp.exitCode() == 0;
    });
}

BENCHMARK(BM_RomflashIspJob)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lpc21isp)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

QT_BENCHMARK_MAIN()
