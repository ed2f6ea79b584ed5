#pragma once
// The simulated scale's temperature service data: the three temperature counters with their
// complements (bytes 127..132 of a ROM block, FEh or BFh), the counter-temperature table it
// receives (14/24) and the temperature adjustment record (14/25: values at 20..80, their
// complements at 148..208). Both records reach the scale's store for command 14 by sub-code.
#include "sim_scale.h"

#include <QList>
#include <optional>

namespace scalesim {

// Writes counters and complements into the block; `complementOk` false spoils the first one.
void setTemperatureCounters(SimScale &scale, int block, int c0, int c1, int c2, bool complementOk = true);
// The counter-temperature table last received; empty when none came.
QByteArray receivedCounterTable(const SimScale &scale);
// The 61 adjustment values (-10 C first) last received; nullopt when none came or a
// complement does not match.
std::optional<QList<int>> receivedAdjustment(const SimScale &scale);

// The result of the scale's self test, kept in RAM block 6 (data bytes 60..83).
struct SelfTestOutcome {
    bool type5120 = false, newMainboard = false;
    int rom = 0, ram = 0x8000;               // 16-bit results; RAM 8000h = passed
    int clock[6] = {24, 1, 2, 3, 4, 5};      // yy mm dd hh mi ss
    int ad = 20000;
    int flash[4] = {0, 0, 0, 10};            // start minute, second, end minute, second
    int clockTest[4] = {0, 0, 0, 55};
    int retryCount = 0, retryAddress = 0;
};
void setSelfTestOutcome(SimScale &scale, const SelfTestOutcome &o);

} // namespace scalesim
