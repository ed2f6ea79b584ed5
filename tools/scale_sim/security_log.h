#pragma once
// The simulated scale's security log: up to 25 entries of protected operations (locks,
// unlocks, password changes) kept in block FCh of its ROM, which the ordinary block read
// (14/3) returns. The block is written here from the log's own layout: byte 103 = A0h + the
// count, the entries of 6 bytes ending at byte 253, newest last.
#include "sim_scale.h"

#include <QList>

namespace scalesim {

struct SecurityLogEntry {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;   // 0..99 each, stored as BCD
    int group = 0;                                           // function group nibble, 0..15
    int action = 0;                                          // action nibble, 0..15
};

constexpr int kSecurityLogBlock = 0xFC;

// Stores the entries (the last 25 when there are more) in the scale's security log block.
void setSecurityLog(SimScale &scale, const QList<SecurityLogEntry> &entries);
// Stores a raw count byte (for counts the scale should never hold) with no entries.
void setSecurityLogCountByte(SimScale &scale, quint8 countByte);

} // namespace scalesim
