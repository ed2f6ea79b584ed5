#pragma once
// How the simulated scale reads and writes the bytes on its links, written from the record and
// frame tables of the scale protocol rather than taken from the program under test, so that a
// wrong byte of the program shows as a wrong record here:
//   record: command, address (low byte first), 256 data bytes, 16-bit sum of the bytes before it
//   serial frame: 03h, groups of seven record bytes with bit 7 set and an eighth byte of their
//   top bits, the two sum bytes with a third byte of their top bits, 04h (the PC adds FFh).
#include <QByteArray>
#include <QtGlobal>

namespace scalesim::bus {

constexpr int kRecordSize = 261;
constexpr int kDataSize = 256;
constexpr int kSumOffset = 259;
constexpr quint8 kAck = 0x02;
constexpr quint8 kNak = 0x55;
constexpr quint8 kFrameStart = 0x03;
constexpr quint8 kFrameEnd = 0x04;
constexpr int kBroadcastEntries = 56;          // serial numbers a broadcast connect lists
constexpr int kBaudRates[5] = {9600, 19200, 38400, 57600, 115200};

// Sum of the record's bytes before its last two, modulo 65536.
quint16 recordSum(const QByteArray &record);
bool recordSumOk(const QByteArray &record);
// A record of the command, address and data (cut or padded to 256 bytes), its sum filled in.
QByteArray makeRecord(quint8 command, quint16 address, const QByteArray &data);

// Frame bytes between 03h and 04h for a record of `length` bytes, sum included.
int innerFrameLength(int length);
// The whole frame as the PC sends it: 03h, the inner bytes, 04h, FFh.
int frameLength(int length);
// The record length whose frame has `inner` bytes between its start and end; 0 when none has.
int recordLengthFor(int inner);
// The record of the inner frame bytes; *sumOk tells whether the sum bytes match the body.
QByteArray decodeFrame(const QByteArray &inner, bool *sumOk);
// A data reply on the serial bus: 03h, inner bytes, 04h (no FFh).
QByteArray encodeReplyFrame(const QByteArray &record);

// A serial number as the records carry it: eight BCD digits, the lowest digit pair first.
QByteArray serialBcd(quint32 serial);

} // namespace scalesim::bus
