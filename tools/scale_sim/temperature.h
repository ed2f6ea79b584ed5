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

} // namespace scalesim
