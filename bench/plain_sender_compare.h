#pragma once
// A transfer run timed beside the plain stop-and-wait sender of plain_udp_sender.h.
#include "plain_udp_sender.h"

#include "scale_sim/simulator.h"

#include <benchmark/benchmark.h>
#include <chrono>

// One transfer benchmark: each iteration times `run` against the simulated scale, then the
// plain sender exchanging as many records as the scale logged. Counters: records per
// iteration, both rates (the run's under `runRateName`) and share_of_plain, the goal's figure.
template <class Run>
void CompareWithPlainSender(benchmark::State &state, scalesim::SimulatorThread &sim, quint16 port, const char *failure,
                            const char *runRateName, Run run)
{
    using Clock = std::chrono::steady_clock;
    PlainSender plain(port);
    Clock::duration plainTime{}, runTime{};
    qint64 records = 0;
    for (auto _ : state) {
        sim.sim().clearLog();
        const auto t0 = Clock::now();
        const bool ok = run();
        const auto t1 = Clock::now();
        const int n = int(sim.sim().log().size());
        if (!ok) {
            state.SkipWithError(failure);
            break;
        }
        const auto t2 = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!plain.send()) {
                state.SkipWithError("no acknowledgement");
                return;
            }
        const auto t3 = Clock::now();
        records += n;
        runTime += t1 - t0;
        plainTime += t3 - t2;
    }
    const double plainRate = double(records) / std::chrono::duration<double>(plainTime).count();
    const double runRate = double(records) / std::chrono::duration<double>(runTime).count();
    state.counters["records"] = double(records) / double(qMax<qint64>(1, state.iterations()));
    state.counters["plain_per_second"] = plainRate;
    state.counters[runRateName] = runRate;
    state.counters["share_of_plain"] = runRate / plainRate;
}
