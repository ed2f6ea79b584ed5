/*
 * Decodes sale records of kSaleRecordSize bytes, as read from a scale, into TNewAccount values in
 * three layouts: plain, pack and GST. decodeCommon() reads the fields they share, and each layout
 * then reads its own. Times are BCD fields turned into date-time values, or 0 when the moment is
 * invalid. Names have trailing blanks trimmed and, in Chinese mode, scale codes mapped to GBK
 * through the font code map.
 */
#include "scale_link/sale_records.h"

#include "core/base/ansi_codec.h"
#include "core/font_codes.h"
#include "core/plu_wire.h"
#include "core/scale_packing.h"
#include "core/weight_units.h"
#include "scale_link/sales_store.h"

#include <cmath>
#include <cstring>

using tmk::TNewAccount;

namespace tmk5824 {

namespace {

double money(qint64 count, int decimals)
{
    // The count is in the smallest money unit: 12345 with 2 decimals gives 123.45.
    return double(count) / std::pow(10.0, decimals);
}

int weightUnitOf(quint8 b)
{
    const int u = b & 0x0F;
    // The unit is the low nibble; any value above 12 falls back to unit 4.
    return u > 12 ? 4 : u;
}

double scaledWeight(int count, int u)
{
    switch (u) {
    // Units 2 and 3 scale the count up by 10 and 100 before dividing, while units 9 and above
    // ignore the divisor and divide by 1000.
    case 2: return count * 10.0 / tmk::weightUnitDivisor(2);
    case 3: return count * 100.0 / tmk::weightUnitDivisor(3);
    default:
        if (u >= 9)
            return count / 1000.0;
        return double(count) / tmk::weightUnitDivisor(u);
    }
}

// Month, day, hour, minute, seconds and the year since 2000; 0 when no such moment exists.
double encodeTime(quint8 month, quint8 day, quint8 hour, quint8 minute, int seconds, quint8 year)
{
    const QDate d(2000 + ByteBCDtoBin(year), ByteBCDtoBin(month), ByteBCDtoBin(day));
    const int h = ByteBCDtoBin(hour), n = ByteBCDtoBin(minute);
    // QDate rejects impossible months and days; this check catches bad hours, minutes and seconds,
    // and all of these give 0 rather than an error.
    if (!d.isValid() || h > 23 || n > 59 || seconds > 59)
        return 0;
    return dateTimeValue(d, QTime(h, n, seconds));
}

// Month, day, hour, minute, (unused), year; seconds 0.
double sixByteTime(const quint8 *p)
{
    return encodeTime(p[0], p[1], p[2], p[3], 0, p[5]);
}

// Month, day, hour, minute, seconds in the low six bits, year.
double timeWithSeconds(const quint8 *p)
{
    // Only the low six bits of byte 4 hold seconds; the upper two bits are masked off.
    return encodeTime(p[0], p[1], p[2], p[3], p[4] & 0x3F, p[5]);
}

tmk::AnsiString decodeName(const quint8 *p, const SaleDecodeOptions &o)
{
    quint8 buf[36] = {};
    // The clamp keeps the copy inside the 36-byte buffer whatever nameLength holds.
    std::memcpy(buf, p, size_t(std::clamp(o.nameLength, 0, 36)));
    // Trailing blanks go as whole characters: the low byte 00h or 20h of a scale code stays.
    const qsizetype kept = tmk::wire::nameLengthWithoutBlanks(QByteArrayView(buf, 36), o.chinese, tmk::AnsiCodec::current());
    std::memset(buf + kept, 0, size_t(36 - kept));
    if (o.chinese) {
        // Stopping at 35 keeps buf[i + 1] inside the buffer. Bytes below A0h are single
        // characters; a byte from A0h up starts a big-endian two-byte scale code, which is
        // replaced with its GBK code.
        for (int i = 0; i < 35;) {
            if (buf[i] < 0xA0) {
                ++i;
                continue;
            }
            const quint16 code = ScaleCodeToGbk(quint16((buf[i] << 8) | buf[i + 1]), o);
            buf[i] = quint8(code >> 8);
            buf[i + 1] = quint8(code);
            i += 2;
        }
    }
    return tmk::AnsiString(reinterpret_cast<const char *>(buf), 36);
}

// The fields every layout shares: user, LF code, total price, weight unit and weight, name.
TNewAccount decodeCommon(const tmk::AnsiString &address, const quint8 *p, const SaleDecodeOptions &o)
{
    TNewAccount r;
    r.ScaleId = address;
    // User, unit price and total price are BCD runs starting at bytes 0, 6 and 10. The weight is a
    // big-endian two-byte count at byte 16, scaled by the unit in byte 15's low nibble.
    r.User = qint32(tmk::BcdToInt(p, 6));
    r.LfCode = tmk::UnpackLfCode(p + 3, o.lfcodeLen);
    r.UnitPrice = money(tmk::BcdToInt(p + 6, 8), o.decimals);
    r.TotalPrice = money(tmk::BcdToInt(p + 10, 10), o.decimals);
    r.WeightUnit = weightUnitOf(p[15]);
    r.Weight = scaledWeight(int(tmk::BytesBEToInt(p + 16, 2)), r.WeightUnit);
    r.PluName = decodeName(p + 32, o);
    return r;
}

int clerkOf(quint8 b)
{
    const int c = b >> 4;
    // The clerk is byte 15's high nibble; Fh means no clerk and becomes 0.
    return c == 0xF ? 0 : c;
}

} // namespace

int ByteBCDtoBin(quint8 b)
{
    // Each nibble is one decimal digit: 0x59 gives 5 * 10 + 9 = 59. Nibbles above 9 are not
    // checked.
    return (b & 0x0F) + (b >> 4) * 10;
}

quint16 ScaleCodeToGbk(quint16 code, const SaleDecodeOptions &o)
{
    // A no-limit PLU type always uses full codes, whatever fullCode says.
    return tmk::FontCodeMap::characterOf(code, o.pluType, o.pluType == kPluTypeNoLimit || o.fullCode, o.codeTable,
                                         o.userCodes);
}

void DecodeSaleRecords(const tmk::AnsiString &address, const quint8 *data, TNewAccount *out, int count,
                       const SaleDecodeOptions &o)
{
    for (int i = 0; i < count; ++i) {
        const quint8 *p = data + kSaleRecordSize * i;
        TNewAccount r = decodeCommon(address, p, o);
        r.Clerk = clerkOf(p[15]);
        r.SaleTime = sixByteTime(p + 18);
        r.Rebate = p[24];
        r.OnlineTime = sixByteTime(p + 25);
        r.Quantity = p[31];
        out[i] = r;
    }
}

void DecodePackSaleRecords(const tmk::AnsiString &address, const quint8 *data, TNewAccount *out, int count,
                           const SaleDecodeOptions &o)
{
    for (int i = 0; i < count; ++i) {
        const quint8 *p = data + kSaleRecordSize * i;
        TNewAccount r = decodeCommon(address, p, o);
        // Pack and error weights are divided by the unit divisor alone, without the extra scaling
        // scaledWeight() applies to units 2, 3 and 9 and above.
        r.PackWeight = double(tmk::BytesBEToInt(p + 18, 2)) / tmk::weightUnitDivisor(r.WeightUnit);
        r.ErrorWeight = double(tmk::BytesBEToInt(p + 20, 2)) / tmk::weightUnitDivisor(r.WeightUnit);
        r.SaleTime = timeWithSeconds(p + 22);
        r.SerialNum = tmk::BytesBEToInt(p + 28, 2);
        out[i] = r;
    }
}

void DecodeGstSaleRecords(const tmk::AnsiString &address, const quint8 *data, TNewAccount *out, int count,
                          const SaleDecodeOptions &o)
{
    for (int i = 0; i < count; ++i) {
        const quint8 *p = data + kSaleRecordSize * i;
        TNewAccount r = decodeCommon(address, p, o);
        r.Clerk = clerkOf(p[15]);
        r.SaleTime = timeWithSeconds(p + 18);
        r.Rebate = p[24];
        r.SerialNum = tmk::BytesBEToInt(p + 25, 2);
        r.Quantity = p[31];
        // A ticket-total record reuses bytes 6..9 as two tax amounts in hundredths and has no unit
        // price. Byte 27 is sign and magnitude: 85h gives +0.05 and 05h gives -0.05.
        if (r.LfCode == kTicketTotalLfCode) {
            r.UnitPrice = 0;
            r.SgstMoney = tmk::BytesBEToInt(p + 6, 2) / 100.0;
            r.CgstMoney = tmk::BytesBEToInt(p + 8, 2) / 100.0;
            r.GstRounding = (p[27] & 0x80 ? int(p[27] & 0x7F) : -int(p[27])) / 100.0;
        } else {
            r.DeptId = p[30];
        }
        out[i] = r;
    }
}

} // namespace tmk5824
