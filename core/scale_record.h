#pragma once
// The scale record and its serial frame.
//
// A record is 261 bytes: command, 16-bit address (or sub-command) low byte first, 256 data
// bytes and the 16-bit sum of bytes 0..258, low byte first. Over UDP it travels as it is; on
// the serial bus as a frame: 03h, the record's bytes in groups of seven, each group followed
// by a byte that carries the group's top bits, every byte in between with bit 7 set, then
// 04h and FFh. For a 261-byte record that is 302 bytes (the last group holds the two sum
// bytes). The same grouping frames the label editor's 262-byte records (303 bytes), so every
// byte and the end marker arrive intact. The scale answers 02h (acknowledged), 55h (refused)
// or a data record framed the same way, complete after 301 bytes.
#include <QtGlobal>

namespace tmk::wire {

constexpr int kRecordSize = 261;
constexpr int kDataSize = 256;
constexpr int kDataOffset = 3;
constexpr int kSumOffset = 259;
constexpr int kFrameSize = 302;          // a 261-byte record on the way out
constexpr int kReplyFrameSize = 301;     // a complete data frame on the way in
constexpr int kMaxReplyBytes = 312;      // bytes kept of one reply
constexpr int kBufferSize = 313;         // the transport's record and line buffers
constexpr int kMaxRecordSize = 312;      // longest record the encoder takes

constexpr quint8 kAck = 0x02;
constexpr quint8 kNak = 0x55;
constexpr quint8 kFrameStart = 0x03;
constexpr quint8 kFrameEnd = 0x04;
constexpr quint8 kFrameTrailer = 0xFF;

// Sum of `count` bytes taken as unsigned, modulo 65536.
quint16 RecordSum(const quint8 *bytes, int count);
// Writes the sum of the record's first length - 2 bytes into its last two bytes.
void SetRecordSum(quint8 *record, int length = kRecordSize);
bool RecordSumOk(const quint8 *record, int length = kRecordSize);

// Clears the 261-byte record and fills command, address, the 256 data bytes and the sum.
void BuildRecord(quint8 *record, quint8 command, quint16 address, const quint8 *data);

// Bytes a frame of a record of `length` bytes takes, start and end included.
int FrameLength(int recordLength);
// Record length carried by `inner` frame bytes between the start and end bytes; 0 when no
// record fits that count.
int RecordLengthForFrame(int inner);

// Encodes `length` (1..312) record bytes into `frame` (FrameLength(length) bytes, at most 360):
// 03h, the groups, 04h, FFh. Returns the number of frame bytes.
int EncodeFrame(const quint8 *record, int length, quint8 *frame);
// Decodes the record of `length` bytes from a frame (from frame byte 1 on; the start, end and
// trailing bytes are not looked at). Returns whether the record's sum is right; the record is
// decoded fully either way.
bool DecodeFrame(const quint8 *frame, int length, quint8 *record);

// Packed BCD of the value's lowest `digits` digits (even, up to 10), most significant pair in
// out[0]. Pairs come from signed, truncating division by 100, as the scales have always been
// sent them: a negative value (a network address of 128.0.0.0 and up) gives the same bytes it
// always gave.
void NumberToBcd(qint32 value, int digits, quint8 *out);
// One packed BCD byte of the value's last two digits (2026 gives 26h).
quint8 TwoDigitsToBcd(int value);
// A scale's 32-bit address or serial number as the records carry it: eight packed BCD digits,
// least significant pair first, into out[0..3].
void PutSerialBcd(quint32 serial, quint8 *out);

} // namespace tmk::wire
