/*
 * Converts between integers and the scale's packed decimal bytes. bcdByte and toBcdByte handle one
 * byte, and fromBcd and toBcd walk a most-significant-first field through them a byte at a time.
 * readLf and writeLf choose between that BCD form and a plain 24-bit number for LF codes.
 */
#include "sim_bcd.h"

namespace scalesim {

int bcdByte(quint8 b)
{
    const int high = b >> 4, low = b & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

quint8 toBcdByte(int v)
{
    // A negative value becomes 0 and only the last two digits stay, so 123 gives 23h.
    v = v < 0 ? 0 : v % 100;
    return quint8((v / 10) << 4 | v % 10);
}

qint64 fromBcd(const quint8 *p, int digits)
{
    qint64 v = 0;
    // An odd digit count rounds up to whole bytes: 5 digits read 3 bytes, whose first high nibble
    // is the leading 0.
    for (int i = 0; i < (digits + 1) / 2; ++i) {
        const int pair = bcdByte(p[i]);
        if (pair < 0)
            return -1;
        v = v * 100 + pair;
    }
    return v;
}

void toBcd(qint64 v, int digits, quint8 *out)
{
    if (v < 0)
        v = 0;
    // Fills from the last byte back, so the lowest digit pair lands at the end; digits above the
    // field's width are dropped.
    for (int i = (digits + 1) / 2 - 1; i >= 0; --i) {
        out[i] = toBcdByte(int(v % 100));
        v /= 100;
    }
}

QByteArray bcdDigits(const quint8 *p, int bytes)
{
    static const char kNibble[] = "0123456789ABCDEF";
    QByteArray text;
    for (int i = 0; i < bytes; ++i)
        for (const int nibble : {p[i] >> 4, p[i] & 0x0F})
            if (nibble != 0 || !text.isEmpty())
                text += kNibble[nibble];
    return text;
}

QByteArray toBcdLowFirst(quint64 v, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        out[i] = char(toBcdByte(int(v % 100)));
        v /= 100;
    }
    return out;
}

qint32 readLf(const quint8 *p, int lfcodeLen)
{
    // AAh AAh marks a key function and is read raw, so AAh AAh 05h gives AAAA05h.
    if (lfcodeLen > 6 || (p[0] == 0xAA && p[1] == 0xAA))
        return qint32(p[0]) << 16 | qint32(p[1]) << 8 | p[2];
    return qint32(fromBcd(p, 6));
}

void writeLf(qint32 lf, int lfcodeLen, quint8 *out)
{
    // Negative codes and codes above 999999 do not fit six BCD digits, so they go out as 24 bits.
    if (lfcodeLen <= 6 && lf >= 0 && lf <= 999999) {
        toBcd(lf, 6, out);
        return;
    }
    const quint32 v = quint32(lf);
    out[0] = quint8(v >> 16);
    out[1] = quint8(v >> 8);
    out[2] = quint8(v);
}

} // namespace scalesim
