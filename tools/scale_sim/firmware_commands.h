#pragma once
// The simulated scale's program update, decoded from the scale's own tables: the begin record
// (15 @ 0, value in data bytes 0..1 low byte first), a second begin after a fresh connect that
// opens the program memory, the program blocks (15 @ block number, blocks 32 and up; the boot
// area 0..31 is refused), the end record (15 @ 1); the factory block (80 @ 0, first byte A6h);
// and the two service requests (14/16 and 14/3 whose data bytes 0..2 carry a service code).
#include "sim_scale.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <optional>

namespace scalesim {

// The scale's service codes (data bytes 0..2 of the request).
constexpr quint8 kFactoryServiceCode[3] = {0xA5, 0x5A, 0xFA};
constexpr quint8 kDayCodeServiceCode[3] = {0xA5, 0x5A, 0xDC};

struct FirmwareState {
    enum Phase { Idle, Begun, Open, Ended };
    Phase phase = Idle;
    int begins = 0;                   // begin records since the last end
    quint16 beginValue = 0, endValue = 0;
    QMap<int, QByteArray> blocks;     // program blocks written, by block number
    QList<int> order;                 // block numbers in the order they came
    int updatesEnded = 0;             // complete updates (begin .. end)
    QByteArray factoryBlock;          // the last factory block taken
    int factoryRequests = 0, dayCodeRequests = 0;
};

FirmwareState &firmware(SimScale &scale);
// The program the scale holds from byte 8192 on: blocks 32 .. the highest written, a block
// never written as FFh.
QByteArray flashedProgram(SimScale &scale);
// A service request (14/16 or 14/3 with a service code) answered with a data record; nullopt
// when the record is an ordinary request of that sub-code.
std::optional<Reply> serviceRequestReply(SimScale &scale, const Record &record);

} // namespace scalesim
