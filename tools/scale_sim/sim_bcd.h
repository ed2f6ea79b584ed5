#pragma once
// The scale's packed numbers, read and written by the simulated scale's own code from the record
// tables (never with the programs' packers, so that a wrong byte of a program reads wrong here):
//   packed BCD: two decimal digits a byte, the first in the high nibble, the most significant
//   byte first; a field of d digits takes ceil(d/2) bytes (an odd d has a leading 0 digit);
//   serial numbers: eight BCD digits with the lowest digit pair first;
//   LF code: 3 bytes, 6 BCD digits, or a 24-bit number high byte first when the scale's LF code
//   length is above 6 or the code has more than six digits; AAh AAh nn is key function AAAA00h + nn.
// A nibble above 9 is no digit: readers give -1 for it instead of a number.
#include <QByteArray>
#include <QtGlobal>

namespace scalesim {

// One byte of two BCD digits: 0..99, -1 when a nibble is above 9.
int bcdByte(quint8 b);
// The two lowest decimal digits of v (0 and up) as one byte.
quint8 toBcdByte(int v);

// The number of `digits` (1..18) BCD digits at p; -1 when a nibble is above 9.
qint64 fromBcd(const quint8 *p, int digits);
// The lowest `digits` (1..18) decimal digits of v packed at out (ceil(digits/2) bytes); a
// negative v is written as 0.
void toBcd(qint64 v, int digits, quint8 *out);
// The nibbles of `bytes` bytes at p as digit text, leading zeros dropped (empty for 0); a nibble
// above 9 stands as its hex letter, so a byte that is no BCD shows in the text.
QByteArray bcdDigits(const quint8 *p, int bytes);
// `bytes` bytes of BCD with the lowest digit pair first (the serial numbers of the records).
QByteArray toBcdLowFirst(quint64 v, int bytes);

constexpr int kLfBytes = 3;
// The LF code of the 3 bytes at p, as a scale with LF codes of `lfcodeLen` digits reads it; -1
// when the bytes should be BCD and are not.
qint32 readLf(const quint8 *p, int lfcodeLen);
// The 3 bytes of an LF code as the scale writes it in its records.
void writeLf(qint32 lf, int lfcodeLen, quint8 *out);

} // namespace scalesim
