#pragma once
// The identification exchange every program makes with a scale: a read of block FFFh of the
// scale's ROM (command 14, sub-code 3). What the 256 bytes mean is each program's own reading.
#include <QByteArray>

namespace tmk {

class TScaleBusComm;

constexpr quint16 kIdentificationBlock = 0xFFF;

// Sends the block read request for block FFFh of memory 0 (all other request bytes 0).
// Returns the 256 data bytes of the answer, or an empty array when no data record came
// (the transport's lastStatus() tells why).
QByteArray ReadIdentificationBlock(TScaleBusComm &comm);

// The descending pattern of bytes 1..255 (FFh, FEh .. 01h) that a 5120-PLU scale shows.
bool HasDescendingPattern(const QByteArray &block);
// Bytes 1..6 read "KN1.00": the scale has no PLU limit.
bool HasNoLimitVersion(const QByteArray &block);

} // namespace tmk
