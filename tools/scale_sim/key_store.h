#pragma once
// What a scale holds of its key table, read back from its memory the way the scale reads it,
// so a test can compare a scale with the key file that was sent.
//
// Keys are 3 bytes each: AAh AAh nn is custom key function AAAA00h + nn; otherwise 6 BCD digits
// (24-bit big-endian when the PC's LF code length is above 6, or when the bytes are no BCD).
// Unlimited scales keep keys 1..84, 85..168 and 169..224 in blocks 3F8h, 3F9h and 3FAh, each
// run followed by 4 unused bytes; the others keep keys 1..84 in block 1FDh and 85..168 in
// block 0FDh and have no place for keys 169..224.
#include "sim_scale.h"

#include <QList>

namespace scalesim {

constexpr int kHeldKeyCount = 224;
constexpr qint32 kNoKey = -1;   // a key the scale has no place for, or whose block was never written

QList<qint32> heldKeys(const SimScale &scale, int lfcodeLen = 6);

} // namespace scalesim
