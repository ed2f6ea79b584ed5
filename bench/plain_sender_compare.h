#pragma once
// A transfer run timed beside the plain stop-and-wait sender of plain_udp_sender.h.
#include "plain_udp_sender.h"

#include "scale_sim/simulator.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>

// The records the scale answered during a run, as they came: command, address, data and sum.
inline QList<QByteArray> answeredRecords(const scalesim::Simulator &sim)
{
    QList<QByteArray> records;
    for (const scalesim::LogEntry &e : sim.log()) {
        if (e.length <= 0 || !(e.outcome.startsWith(QLatin1String("ack")) || e.outcome.startsWith(QLatin1String("nak"))
                               || e.outcome.startsWith(QLatin1String("data"))))
            continue;
        QByteArray r;
        r.reserve(3 + e.data.size());
        r.append(char(e.command)).append(char(e.address & 0xFF)).append(char(e.address >> 8)).append(e.data);
        records << r;
    }
    return records;
}

// One transfer benchmark: each iteration times `run` against the simulated scale, then the
// plain sender sending again, one by one, the very records the scale answered during the run
// (so the scale does the same work for both), then a polling plain sender sending them again,
// then the plain sender repeating one fixed write record as many times. Counters: records per
// iteration, the rates, share_of_plain (the run against the plain sender of the same records,
// the goal's figure), share_of_polling_plain (the same against the polling sender: what the run
// costs beyond its exchanges) and share_of_fixed_record (the run against the fixed record, which
// costs the scale less than a PLU block or a read).
// The scales of `sim` answer after `answerDelayMs` (the plain senders' records too), and
// `waitedMs`, when given, tells the transport's waits beyond the answers in all
// (TScaleBusComm::waitedMs()): counter waited_ms, per run.
template <class Run>
void CompareWithPlainSender(benchmark::State &state, scalesim::SimulatorThread &sim, quint16 port, const char *failure,
                            const char *runRateName, Run run, int answerDelayMs = 0,
                            const std::function<qint64()> &waitedMs = {})
{
    for (int i = 0; i < sim.sim().scaleCount(); ++i)
        sim.sim().withScale(i, [answerDelayMs](scalesim::SimScale &s) { s.answerDelayMs = answerDelayMs; });
    qint64 waited = 0;
    using Clock = std::chrono::steady_clock;
    PlainSender plain(port);
    PlainSender polling(port, PlainSender::Wait::Poll);
    Clock::duration plainTime{}, pollingTime{}, fixedTime{}, runTime{};
    qint64 records = 0;
    for (auto _ : state) {
        sim.sim().clearLog();
        const qint64 waitedBefore = waitedMs ? waitedMs() : 0;
        const auto t0 = Clock::now();
        const bool ok = run();
        const auto t1 = Clock::now();
        waited += waitedMs ? waitedMs() - waitedBefore : 0;
        if (!ok) {
            state.SkipWithError(failure);
            break;
        }
        const QList<QByteArray> sent = answeredRecords(sim.sim());
        const int n = int(sim.sim().log().size());
        const auto t2 = Clock::now();
        for (const QByteArray &r : sent)
            if (!plain.send(r)) {
                state.SkipWithError("no answer to a record sent again");
                return;
            }
        const auto t3 = Clock::now();
        for (const QByteArray &r : sent)
            if (!polling.send(r)) {
                state.SkipWithError("no answer to a record sent again");
                return;
            }
        const auto t3p = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!plain.send()) {
                state.SkipWithError("no acknowledgement");
                return;
            }
        const auto t4 = Clock::now();
        records += n;
        runTime += t1 - t0;
        plainTime += (t3 - t2) * n / qMax(1, int(sent.size()));
        pollingTime += (t3p - t3) * n / qMax(1, int(sent.size()));
        fixedTime += t4 - t3p;
    }
    const auto rate = [&](Clock::duration d) { return double(records) / std::chrono::duration<double>(d).count(); };
    state.counters["records"] = double(records) / double(qMax<qint64>(1, state.iterations()));
    state.counters["plain_per_second"] = rate(plainTime);
    state.counters[runRateName] = rate(runTime);
    state.counters["share_of_plain"] = rate(runTime) / rate(plainTime);
    state.counters["share_of_polling_plain"] = rate(runTime) / rate(pollingTime);
    state.counters["share_of_fixed_record"] = rate(runTime) / rate(fixedTime);
    if (waitedMs)
        state.counters["waited_ms"] = double(waited) / double(qMax<qint64>(1, state.iterations()));
    state.counters["answer_delay_ms"] = answerDelayMs;
}
