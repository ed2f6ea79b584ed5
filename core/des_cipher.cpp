/*
 * Implements DES in electronic-codebook mode over byte strings, a process-wide password key, and a
 * text form for storing cipher bytes. cryptBlocks builds the sixteen round keys once per call,
 * then sends each 8-byte block through the initial permutation, sixteen Feistel rounds and the
 * final permutation; decrypting is the same walk with the round keys taken in reverse. The string
 * functions pad with NUL before enciphering and strip trailing NULs after deciphering, which is
 * why a text ending in NUL is refused. The password helpers read the shared key under a mutex on
 * every call, so a key set later applies to every password handled afterwards.
 */
#include "core/des_cipher.h"

#include <QMutex>
#include <array>

namespace tmk {

namespace {

// Tables of FIPS 46-3; bit 1 is the most significant bit of the input block.
constexpr quint8 IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                           62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                           57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                           61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr quint8 FP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                           38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                           36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                           34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr quint8 E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                          12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                          22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr quint8 P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr quint8 PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                            10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                            63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                            14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr quint8 PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                            23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                            41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                            44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr quint8 Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr quint8 S[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9, 7, 2,  13, 12, 0,  5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8, 13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3, 0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Output bit i (1-based, from the most significant end of an n-bit result) is input bit
// table[i-1] of an inBits-wide input.
template <size_t N> quint64 permute(quint64 in, const quint8 (&table)[N], int inBits)
{
    // The result is built from its top end: each step shifts left and appends one chosen input
    // bit, so table[0] ends up in bit N-1. The shift inBits - table[i] turns a 1-based,
    // from-the-top bit number into a right shift: with inBits 64, entry 1 shifts by 63 and picks
    // the top bit, and entry 64 picks bit 0.
    quint64 out = 0;
    for (size_t i = 0; i < N; ++i)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1);
    return out;
}

using RoundKeys = std::array<quint64, 16>; // 48 bits each

// Only the first 8 key bytes count, and missing ones are 0, so "ab" and "ab" followed by NUL bytes
// give the same round keys.
RoundKeys makeRoundKeys(const QByteArray &keyText)
{
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(i < keyText.size() ? keyText[i] : 0);
    // PC1 takes 56 of the 64 key bits, leaving out every eighth bit; the upper 28 bits become C
    // and the lower 28 become D.
    const quint64 cd = permute(key, PC1, 64);
    quint32 c = quint32(cd >> 28) & 0x0FFFFFFF, d = quint32(cd) & 0x0FFFFFFF;
    RoundKeys keys;
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < Shifts[r]; ++s) {
            // Rotates each 28-bit half left by one: >> 27 brings the top bit back at bit 0, and
            // the mask drops what moved past bit 27. The rotations add up over the rounds to 28 in
            // total, one full turn.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        // PC2 picks 48 of the 56 rotated bits as this round's key.
        keys[r] = permute((quint64(c) << 28) | d, PC2, 56);
    }
    return keys;
}

// Expands the 32-bit half to 48 bits, XORs in the round key, then shrinks the result back to 32
// bits through the eight S-boxes.
quint32 feistel(quint32 r, quint64 k)
{
    const quint64 x = permute(quint64(r), E, 32) ^ k;
    quint32 out = 0;
    for (int i = 0; i < 8; ++i) {
        // The six-bit groups are read from the top; the first group shifts by 42 and the eighth by
        // 0.
        const int six = int((x >> (42 - 6 * i)) & 0x3F);
        // The outer two bits give the row and the inner four give the column: six = 100001b gives
        // row 3, column 0.
        const int row = ((six & 0x20) >> 4) | (six & 1);
        const int col = (six >> 1) & 0xF;
        out = (out << 4) | S[i][row * 16 + col];
    }
    // Each S-box is 4 rows of 16 entries, hence row * 16 + col; P then reorders the 32 output
    // bits.
    return quint32(permute(quint64(out), P, 32));
}

quint64 cryptBlock(quint64 block, const RoundKeys &keys, bool decrypt)
{
    const quint64 ip = permute(block, IP, 64);
    quint32 l = quint32(ip >> 32), r = quint32(ip);
    for (int i = 0; i < 16; ++i) {
        // Deciphering uses the same rounds with the keys in reverse order.
        const quint32 next = l ^ feistel(r, keys[decrypt ? 15 - i : i]);
        l = r;
        r = next;
    }
    // R goes in front of L, undoing the last round's swap; without this, deciphering would not
    // invert enciphering.
    return permute((quint64(r) << 32) | l, FP, 64);
}

// Bytes are packed big-endian into each block and unpacked the same way. A trailing partial block
// is dropped: 13 bytes in give 8 out.
QByteArray cryptBlocks(const QByteArray &data, const QByteArray &key, bool decrypt)
{
    const RoundKeys keys = makeRoundKeys(key);
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype at = 0; at + 8 <= data.size(); at += 8) {
        quint64 block = 0;
        for (int i = 0; i < 8; ++i)
            block = (block << 8) | quint8(data[at + i]);
        block = cryptBlock(block, keys, decrypt);
        for (int i = 7; i >= 0; --i)
            out += char(block >> (8 * i));
    }
    return out;
}

// Passwords stored by earlier installations decipher with this key.
const QByteArray kDefaultKey = "kwimbrat";
// Guards g_key; passwordKey returns a copy taken under the lock, so a key set while another thread
// reads cannot tear.
QMutex g_keyMutex;
QByteArray g_key = kDefaultKey;

} // namespace

std::optional<QByteArray> DesEncryptString(const QByteArray &plain, const QByteArray &key, QString *error)
{
    // An empty text gives an empty result, not nullopt.
    if (plain.isEmpty())
        return QByteArray();
    // Deciphering strips every trailing NUL, so a final NUL here could never come back.
    if (plain.endsWith('\0')) {
        if (error)
            *error = QStringLiteral("Error: the last char is NULL char.");
        return std::nullopt;
    }
    QByteArray padded = plain;
    // 13 bytes get 3 NULs (8 - 13 % 8). 16 bytes get none, because the outer % 8 turns 8 into 0.
    padded.append(QByteArray((8 - padded.size() % 8) % 8, '\0'));
    return cryptBlocks(padded, key, false);
}

QByteArray DesDecryptString(const QByteArray &cipher, const QByteArray &key)
{
    QByteArray out = cryptBlocks(cipher, key, true);
    // Removes the padding together with any NULs that ended the last real block.
    while (out.endsWith('\0'))
        out.chop(1);
    return out;
}

QByteArray passwordKeyFrom(const IniFile &systemCfg)
{
    return systemCfg.readBytes(QStringLiteral("Security"), QStringLiteral("PasswordKey"), kDefaultKey);
}

QByteArray passwordKey()
{
    QMutexLocker lock(&g_keyMutex);
    return g_key;
}

void setPasswordKey(const QByteArray &key)
{
    QMutexLocker lock(&g_keyMutex);
    g_key = key;
}

// The key is read at each call, so setPasswordKey applies to every later password.
std::optional<QByteArray> EncryptPassword(const QByteArray &password)
{
    return DesEncryptString(password, passwordKey());
}

QByteArray DecryptPassword(const QByteArray &cipher)
{
    return DesDecryptString(cipher, passwordKey());
}

QByteArray encodeStoredCipher(const QByteArray &cipher)
{
    // An empty cipher is stored as an empty value, without the "hex:" prefix.
    return cipher.isEmpty() ? QByteArray() : "hex:" + cipher.toHex().toUpper();
}

QByteArray decodeStoredCipher(const QByteArray &stored)
{
    // A plain-byte value is whole blocks; "hex:" and 16 digits a block never is.
    if (stored.startsWith("hex:") && stored.size() % 16 == 4) {
        const QByteArray digits = stored.mid(4);
        // A value with that shape but a non-hex digit falls through and is taken as plain bytes.
        const bool allHex = std::all_of(digits.begin(), digits.end(), [](char c) { return isxdigit(uchar(c)); });
        if (allHex)
            return QByteArray::fromHex(digits);
    }
    return stored;
}

std::optional<QByteArray> storedPassword(const QByteArray &password)
{
    const auto cipher = EncryptPassword(password);
    // A refused password, one ending in NUL, stays nullopt instead of being encoded.
    return cipher ? std::optional<QByteArray>(encodeStoredCipher(*cipher)) : std::nullopt;
}

QByteArray passwordFromStored(const QByteArray &stored)
{
    return DecryptPassword(decodeStoredCipher(stored));
}

} // namespace tmk
