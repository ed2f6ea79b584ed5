// Stop-and-wait record exchange with a simulated scale over UDP on loopback: the transport
// against the minimal blocking-socket sender of plain_udp_sender.h, exchange for exchange in
// the same run so that both meet the same machine load. Goal: the transport reaches at least 90 % of the
// plain sender's records per second (counter share_of_plain), at the minimum of the repetitions.
// share_of_plain_median sets the median exchange times against each other: an exchange that
// lost its processor to other work on the machine weighs no more than any other.
// share_of_polling_plain: against the plain sender looking for each answer without sleeping.
#include "core/scale_bus_comm.h"
#include "plain_udp_sender.h"
#include "qt_benchmark_main.h"
#include "scale_sim/simulator.h"

#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration median(std::vector<Clock::duration> &times)
{
    if (times.empty())
        return Clock::duration(1);
    auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

void BM_UdpExchange(benchmark::State &state)
{
    static scalesim::SimulatorThread sim;
    static const bool started = sim.start([](scalesim::Simulator &s) {
        scalesim::SimScale scale;
        scale.udpAddress = QStringLiteral("127.0.0.1");
        scale.udpPort = 0;
        s.addScale(scale);
    });
    const quint16 port = sim.sim().udpPort(0);
    QTemporaryDir dir;
    tmk::TScaleBusComm comm(dir.path());
    comm.setMode(tmk::tmTCPIP);
    comm.SetActive(1, QStringLiteral("127.0.0.1"), port);
    comm.FData.fill(0);
    PlainSender plain(port);
    PlainSender polling(port, PlainSender::Wait::Poll);
    if (!started) {
        state.SkipWithError("no simulated scale");
        return;
    }
    Clock::duration plainTime{}, pollingTime{}, transportTime{};
    std::vector<Clock::duration> plainTimes, transportTimes;
    plainTimes.reserve(1 << 20);
    transportTimes.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool a = plain.send();
        const auto t1 = Clock::now();
        const bool b = comm.SendRecord(3, 256);
        const auto t2 = Clock::now();
        const bool c = polling.send();
        const auto t3 = Clock::now();
        if (!a || !b || !c) {
            state.SkipWithError("no acknowledgement");
            break;
        }
        plainTime += t1 - t0;
        transportTime += t2 - t1;
        pollingTime += t3 - t2;
        plainTimes.push_back(t1 - t0);
        transportTimes.push_back(t2 - t1);
    }
    const double n = double(state.iterations());
    const double plainRate = n / std::chrono::duration<double>(plainTime).count();
    const double transportRate = n / std::chrono::duration<double>(transportTime).count();
    state.counters["plain_per_second"] = plainRate;
    state.counters["transport_per_second"] = transportRate;
    state.counters["share_of_plain"] = transportRate / plainRate;
    state.counters["share_of_polling_plain"] = transportRate / (n / std::chrono::duration<double>(pollingTime).count());
    state.counters["share_of_plain_median"] = std::chrono::duration<double>(median(plainTimes)).count()
        / std::chrono::duration<double>(median(transportTimes)).count();
}
BENCHMARK(BM_UdpExchange)->UseRealTime();

} // namespace

QT_BENCHMARK_MAIN()
