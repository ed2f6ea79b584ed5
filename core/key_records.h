#pragma once
// The key records of Hotkey.hex, written once for every program that sends or reads key tables.
//
// Where the bytes live: each of a scale's 224 keys is the LF code it calls up, 3 bytes packed as
// the LF codes of PLU records (core/scale_packing PackLfCode). Scales without a PLU limit take
// one stream over three records of command 2 at blocks 3F8h..3FAh: keys 1..84, 4 zero bytes,
// keys 85..168, 4 zero bytes, keys 169..224. The others take keys 1..84 at block 1FDh and keys
// 85..168 at block 0FDh, both always, so a key taken off the table is cleared on the scale.
#include <QByteArray>
#include <QList>
#include <optional>

namespace tmk::wire {

constexpr int kKeyCount = 224;
constexpr int kKeysPerRecord = 84;
constexpr quint16 kUnlimitedKeyBlock = 0x3F8;
constexpr quint16 kFirstKeyBlock = 0x1FD;
constexpr quint16 kSecondKeyBlock = 0x0FD;
constexpr qint64 kLargestKeyCode = 0xFFFFFF;   // three bytes on the wire

// The LF code a key table's text calls up: the number (blanks around it allowed), a negative
// one as 0 (no PLU); nullopt when the text is no number or one above FFFFFFh (the caller sends
// 0 and may tell it).
std::optional<qint32> keyValue(const QByteArray &text);

// The key records of the codes (key k + 1 at index k; missing keys and codes below 0 go as 0).
QByteArray keyRecords(const QList<qint32> &codes, bool unlimited, int lfcodeLen);

// The codes of a key block's data, 3 bytes a key, at most 84 keys.
QList<qint32> readKeyBlock(const QByteArray &data, int lfcodeLen);

} // namespace tmk::wire
