/*
 * Packs and unpacks the numbers scale records carry (packed BCD, big-endian bytes, 3-byte LF
 * codes) and converts scale addresses between text and their 32-bit value. The LF-code functions
 * share one bound, LargestLfCode, and one exclusion, the custom key range, so a code is packed
 * only when it reads back unchanged. Every address reading goes through TryParseScaleSN, which the
 * default-giving and throwing readers wrap.
 */
#include "scale_packing.h"

#include "core/base/rtl.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

namespace tmk {

void IntToBcd(qint64 value, int digits, quint8 *buf)
{
    std::memset(buf, 0, 5);
    digits = qBound(1, digits, 10);
    if (value < 0)
        value = 0;
    // Pairs are filled from the last byte backwards: 12345 with 5 digits fills bytes 2, 1, 0 with
    // 45h, 23h, 01h, so an odd count leaves a leading 0 digit. Digits above the count are dropped.
    for (int i = (digits + 1) / 2 - 1; i >= 0; --i) {
        buf[i] = quint8((value / 10 % 10) * 16 + value % 10);
        value /= 100;
    }
}

qint64 BcdToInt(const quint8 *buf, int digits, BcdNibbles nibbles)
{
    digits = qBound(1, digits, 10);
    qint64 result = 0;
    for (int i = 0; i < (digits + 1) / 2; ++i) {
        int high = buf[i] >> 4, low = buf[i] & 0x0F;
        // With AboveNineIsZero a filler byte FFh adds 0; otherwise it adds 15 x 10 + 15 = 165.
        if (nibbles == BcdNibbles::AboveNineIsZero) {
            if (high > 9)
                high = 0;
            if (low > 9)
                low = 0;
        }
        result = result * 100 + high * 10 + low;
    }
    return result;
}

void IntToBytesBE(quint32 value, int n, quint8 *buf)
{
    std::memset(buf, 0, 5);
    n = qBound(1, n, 4);
    // Only the lowest n bytes of the value are kept, the lowest in buf[n - 1]: 123456h with n = 3
    // gives 12h 34h 56h.
    for (int i = n - 1; i >= 0; --i) {
        buf[i] = quint8(value);
        value >>= 8;
    }
}

quint32 BytesBEToInt(const quint8 *buf, int n)
{
    n = qBound(1, n, 4);
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | buf[i];
    return v;
}

qint64 LargestLfCode(int lfcodeLen)
{
    // Settings below 7 give six BCD digits; 7 gives 9999999, which still fits the three bytes of
    // the binary form.
    return lfcodeLen < 7 ? 999999 : lfcodeLen == 7 ? 9999999 : 0xFFFFFF;
}

bool LfCodeFits(qint64 lfCode, int lfcodeLen)
{
    return lfCode >= 0 && lfCode <= LargestLfCode(lfcodeLen) && !isCustomKeyCode(lfCode);
}

bool PackLfCode(qint32 lfCode, int lfcodeLen, quint8 *buf)
{
    if (!LfCodeFits(lfCode, lfcodeLen)) {
        std::memset(buf, 0, 3);
        return false;
    }
    if (lfcodeLen < 7)
        IntToBcd(lfCode, 6, buf);
    else
        IntToBytesBE(quint32(lfCode), 3, buf);
    return true;
}

bool PackKeyCode(qint32 value, int lfcodeLen, quint8 *buf)
{
    // Custom key functions skip the LF-code bound, since their values lie inside the range
    // LfCodeFits refuses.
    if (!isCustomKeyCode(value))
        return PackLfCode(value, lfcodeLen, buf);
    IntToBytesBE(quint32(value), 3, buf);
    return true;
}

qint32 UnpackLfCode(const quint8 *buf, int lfcodeLen)
{
    // An AAh AAh prefix is read as binary even under the BCD setting, so AAh AAh 05h comes back as
    // AAAA05h, the key PackKeyCode packed.
    if (lfcodeLen > 6 || (buf[0] == 0xAA && buf[1] == 0xAA))
        return qint32(BytesBEToInt(buf, 3));
    return qint32(BcdToInt(buf, 6));
}

qint32 SwapBytes32(qint32 value)
{
    const quint32 v = quint32(value);
    // Reverses the byte order: 11223344h becomes 44332211h.
    return qint32((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24));
}

QString FormatScaleSN(quint32 value, bool network)
{
    if (!network)
        return QString::number(value);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24).arg((value >> 16) & 0xFF).arg((value >> 8) & 0xFF).arg(value & 0xFF);
}

std::optional<quint32> TryParseScaleSN(const QString &text, bool network)
{
    if (!network) {
        if (text.size() > 8)
            return std::nullopt;
        const auto v = rtl::tryStrToInt(text);
        if (!v)
            return std::nullopt;
        return quint32(*v);
    }
    if (text.size() < 7 || text.size() > 15)
        return std::nullopt;
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return std::nullopt;
        int n = 0;
        for (QChar c : p) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            n = n * 10 + (c.unicode() - u'0');
        }
        if (n > 255)
            return std::nullopt;
        value = value * 256 + quint32(n);
    }
    return value;
}

std::optional<quint32> ParseScaleAddressText(const QString &text)
{
    const QString t = rtl::trim(text);
    const bool network = isNetworkAddressText(t);
    if (!network) {
        // The serial number goes to the scale as 8 BCD digits: no sign, no hexadecimal.
        if (t.isEmpty() || t.size() > 8 || !std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        // At most eight decimal digits, so the value is at most 99999999 and fits in 32 bits.
        return t.toUInt();
    }
    const std::optional<quint32> value = TryParseScaleSN(t, true);
    if (!value || !IsUsableScaleAddress(*value, true))
        return std::nullopt;
    return value;
}

bool IsUsableScaleAddress(quint32 value, bool network)
{
    return !network || (value != 0 && value != 0xFFFFFFFFu);
}

quint32 ParseScaleSN(const QString &text, bool network)
{
    return TryParseScaleSN(text, network).value_or(kDefaultScaleAddress);
}

quint32 ParseScaleSNChecked(const QString &text, bool network)
{
    const auto v = TryParseScaleSN(text, network);
    if (!v)
        throw InvalidScaleSN();
    return *v;
}

quint16 DayCode(quint16 seed, const QDate &date)
{
    // CRC-16 (polynomial 1021h) over the date's digits, started from the seed.
    const QByteArray digits = date.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    quint16 crc = seed;
    for (char ch : digits) {
        // Each ASCII digit of the yyyyMMdd text enters the high byte, then eight shifts fold it
        // in, most significant bit first.
        crc ^= quint16(quint8(ch)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

int ReadBlockWord(const quint8 *block, int offset)
{
    // Bytes 15h 60h give 1560h.
    return block[offset] * 256 + block[offset + 1];
}

} // namespace tmk
