// One record's exchange over the serial bus at 115200 baud with a simulated scale that paces
// the bus at its line rate. Goal: no more than 110 % of the wire time of the 302-byte frame and
// the one-byte acknowledgement (counter share_of_wire_time).
#include "core/scale_bus_comm.h"
#include "qt_benchmark_main.h"
#include "scale_sim/simulator.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr double kWireSeconds = (302 + 1) * 10.0 / 115200;

void BM_SerialSendRecord(benchmark::State &state)
{
    static scalesim::SimulatorThread sim;
    static const bool started = sim.start([](scalesim::Simulator &s) {
        scalesim::SimScale scale;
        scale.serial = 1001;
        s.addScale(scale);
        s.setThrottle(true);
    });
    QTemporaryDir dir;
    tmk::TScaleBusComm comm(dir.path());
    tmk::SerialPortMap map;
    map.setDevice(1, sim.sim().serialDevice());
    comm.setPortMap(map);
    comm.setCommName(QStringLiteral("COM1"));
    comm.SetBaudRate(tmk::tbr115200);
    if (!started || !comm.SetActive(1, QString(), 0) || !comm.ConnectScale(1001)) {
        state.SkipWithError("no simulated bus");
        return;
    }
    comm.FData.fill(0x5A);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!comm.SendRecord(3, 256)) {
            state.SkipWithError("no acknowledgement");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
    if (state.iterations() > 0)
        state.counters["share_of_wire_time"] = seconds / double(state.iterations()) / kWireSeconds;
    comm.DisconnectScale(1001);
}
BENCHMARK(BM_SerialSendRecord)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

QT_BENCHMARK_MAIN()
