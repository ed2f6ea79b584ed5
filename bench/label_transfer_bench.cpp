// Tagsmith's label download: a 109 x 140 mm label to a simulated scale over UDP loopback, with
// its rate set against a plain stop-and-wait sender of the same number of records in the same
// run (share_of_plain; the goal is at least 0.9).
#include "label_editor/label_transfer.h"
#include "plain_sender_compare.h"
#include "qt_benchmark_main.h"
#include "scale_sim/simulator.h"

#include "core/scale_bus_comm.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {


void BM_DownloadLabel(benchmark::State &state)
{
    static scalesim::SimulatorThread sim;
    static const bool started = sim.start([](scalesim::Simulator &s) {
        scalesim::SimScale scale;
        scale.udpAddress = QStringLiteral("127.0.0.1");
        scale.udpPort = 0;
        s.addScale(scale); // KN: plain commands, rows of 56 bytes
    });
    if (!started) {
        state.SkipWithError("no simulated scale");
        return;
    }
    const quint16 port = sim.sim().udpPort(0);
    QTemporaryDir dir;
    tmk::TScaleBusComm comm(dir.path());
    tagsmith::ScaleDescription desc;
    tagsmith::LabelTransfer::Env env;
    env.comm = &comm;
    env.model = &desc;
    env.link = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), port, 0);
    env.ask = [](const QString &) { return true; };
    tagsmith::LabelEnv labelEnv;
    labelEnv.scaleType = QStringLiteral("KT");
    tagsmith::Label label = tagsmith::NewLabel(109, 140, 6, labelEnv);
    for (int y = 0; y < label.height(); y += 2)
        label.bitmap.setPixel(y % label.width(), y, 0xFF000000);
    CompareWithPlainSender(state, sim, port, "the download failed", "download_per_second",
                           [&] { return tagsmith::LabelTransfer(env).download(label, tagsmith::CompositionPanel{}); },
                           int(state.range(0)), [&comm] { return comm.waitedMs(); });
}
BENCHMARK(BM_DownloadLabel)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("delay_ms")->Arg(0)->Arg(10);

} // namespace

QT_BENCHMARK_MAIN()
