#pragma once
// Packed numbers and scale addresses: the small conversions every record builder and decoder
// uses. They work in the caller's byte buffer (at least 5 bytes) and never allocate.
#include <QDate>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <stdexcept>

namespace tmk {

// The address every scale answers to when nothing else is known; also what a malformed
// address text reads as.
constexpr quint32 kDefaultScaleAddress = 1234;

// How BcdToInt reads a nibble above 9. The scale-link program reads it as 0 (so a filler byte
// FFh reads as 0); the PLU manager counts it with its value (FFh reads as 165).
enum class BcdNibbles { AboveNineIsZero, AsTheyAre };

// `digits` (1..10) packed BCD digits of the value's lowest digits into bytes 0.., most
// significant byte first; an odd count gets a leading 0 digit. The other bytes of the 5 are
// cleared. A negative value packs as 0.
void IntToBcd(qint64 value, int digits, quint8 *buf);
qint64 BcdToInt(const quint8 *buf, int digits, BcdNibbles nibbles = BcdNibbles::AboveNineIsZero);

// n (1..4) bytes big-endian; IntToBytesBE clears all 5 bytes first.
void IntToBytesBE(quint32 value, int n, quint8 *buf);
quint32 BytesBEToInt(const quint8 *buf, int n);

// The 3-byte LF code of PLU, key and sale records. `lfcodeLen` is [PLU] LfcodeLen (default 6):
// up to 6 the code goes as 6 BCD digits, above as a 24-bit big-endian number, and the scale
// reads it back by the same setting. AAh AAh nn always reads as the custom key function
// AAAA00h + nn.
constexpr qint32 kCustomKeyBase = 0xAAAA00;
constexpr qint32 kCustomKeyLast = kCustomKeyBase + 0xFF;
inline bool isCustomKeyCode(qint64 value) { return value >= kCustomKeyBase && value <= kCustomKeyLast; }
// The largest LF code of a PLU under the setting: 999999 up to LfcodeLen 6 (six BCD digits),
// 9999999 at 7, FFFFFFh (three bytes) from 8 on. The one bound of every check of a PLU's LF code:
// the imports, the sheet's cells and the packers.
qint64 LargestLfCode(int lfcodeLen);
// Whether a PLU's LF code reaches the scale as itself: 0..LargestLfCode, and none of
// AAAA00h..AAAAFFh (the scale reads those back as custom key functions).
bool LfCodeFits(qint64 lfCode, int lfcodeLen);
// Packs a PLU's LF code; a code LfCodeFits refuses is never wrapped: the 3 bytes are 0 and the
// result is false, which the caller handles as a PLU not sent.
[[nodiscard]] bool PackLfCode(qint32 lfCode, int lfcodeLen, quint8 *buf);
// Packs a key's value: a custom key function AAAA00h + n as AAh AAh nn, an LF code as
// PackLfCode does (false, and 0 bytes, for one it refuses).
[[nodiscard]] bool PackKeyCode(qint32 value, int lfcodeLen, quint8 *buf);
qint32 UnpackLfCode(const quint8 *buf, int lfcodeLen);

qint32 SwapBytes32(qint32 value);

// A scale's address as text: "a.b.c.d" for a network scale, the unsigned serial number otherwise.
QString FormatScaleSN(quint32 value, bool network);
// The address text's value, or nullopt for a malformed text. Network: exactly four dotted
// decimal parts 0..255 (7 to 15 characters). Serial: at most 8 characters read as a whole
// integer (blanks before, sign and "$" hexadecimal allowed).
std::optional<quint32> TryParseScaleSN(const QString &text, bool network);
// The scale-link program's reading: a malformed text gives 1234.
quint32 ParseScaleSN(const QString &text, bool network);

// The PLU manager's reading: a malformed text raises InvalidScaleSN ("Invalid S/N"), which its
// callers show.
class InvalidScaleSN : public std::runtime_error {
public:
    InvalidScaleSN() : std::runtime_error("Invalid S/N") {}
};
quint32 ParseScaleSNChecked(const QString &text, bool network);

// False for an address that no scale can have: 0.0.0.0 and 255.255.255.255 (a datagram there
// reaches this PC or every host of the network, never one scale). Every serial number is usable.
bool IsUsableScaleAddress(quint32 value, bool network);

// Callers decide between the two address kinds by the text itself.
inline bool isNetworkAddressText(const QString &text) { return text.contains(u'.'); }

// The scale a grid or dialog address text names (blanks around it are no part of it): a dotted
// text is a network address (four parts 0..255, neither 0.0.0.0 nor 255.255.255.255), any other
// a serial number of 1 to 8 decimal digits; nullopt for a text that names no scale, so a
// malformed address never becomes the default scale 1234 and "-5" never wraps. LinkTarget
// (core/link_target.h) is built on it.
std::optional<quint32> ParseScaleAddressText(const QString &text);

// The service code of a day: the same date and seed give the same code, and it changes with
// the date. The seed is the installation's own value (a setting of the caller).
quint16 DayCode(quint16 seed, const QDate &date);

// The big-endian 16-bit value of block[offset] (high) and block[offset + 1] (low).
int ReadBlockWord(const quint8 *block, int offset);

} // namespace tmk
