/*
 * Packs a PLU into the scale's 64-byte wire record and reads one back, and frames such records
 * into 261-byte block and price records. packPluRecordAt writes each field at a fixed byte offset.
 * packPluBlockAt places up to four of those records behind the block header and sums the record.
 * unpackPluRecord reverses the layout using the same PluWireContext choices, so a record reads
 * back right only under the context it was packed with. Refusals and lossy conversions come back
 * as PluWireNote bits through an optional notes pointer, which the record packer only ORs into.
 */
#include "plu_wire.h"

#include "core/base/ansi_codec.h"
#include "core/base/rtl.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/weight_units.h"

#include <cmath>
#include <cstring>

namespace tmk::wire {

namespace {

// The 5-byte buffer caps digits at 10. Only the (digits + 1) / 2 bytes the field takes are copied,
// so 8 digits write 4 bytes and the neighbouring bytes stay as they were.
void putBcd(quint8 *at, qint64 value, int digits)
{
    quint8 b[5];
    IntToBcd(value, digits, b);
    std::memcpy(at, b, size_t((digits + 1) / 2));
}

qint64 getBcd(const quint8 *at, int digits) { return BcdToInt(at, digits, BcdNibbles::AsTheyAre); }

// The tare field in ice mode: bits 0..13 the tare, bits 14..23 the ice per mille.
constexpr qint64 kIceTareMask = 0x3FFF;

} // namespace

// With layoutEmptyName false, a PLU without a name leaves bytes 0..35 zero.
WireRules tmk5824WireRules() { return WireRules{}; }

WireRules itemdeskWireRules()
{
    // Lays out the name area even for a PLU without a name, so bytes 30..35 get the mode bytes
    // while bytes 0..29 stay zero.
    WireRules r;
    r.layoutEmptyName = true;
    return r;
}

quint8 rebateWireByte(quint8 rebate)
{
    // Values 0..183 pass unchanged. Above that the byte is taken as a signed negative: 200 gives
    // 256 - 200 = 56, then 56 | 80h = B8h.
    return rebate <= kLastRebateSelection ? rebate : quint8((256 - rebate) | 0x80);
}

// Either flag alone moves the second message into byte 51.
bool message2InByte51(bool useMessage2, bool smallMessageModel) { return useMessage2 || smallMessageModel; }

int wireUnitFactor(int weightUnit)
{
    // A unit outside 0..kWeightUnitCount-1 gets factor 1, so its weight goes unscaled.
    return weightUnit >= 0 && weightUnit < kWeightUnitCount ? weightUnitDivisor(weightUnit) : 1;
}

// 1.2345 kg gives nearbyint(1234.5) = 1234 under the default rounding mode, and 1.2355 gives 1236.
qint64 wireWeight(double value, int weightUnit) { return qint64(std::nearbyint(value * wireUnitFactor(weightUnit))); }

// 3FFFh is 16383 counts, so with factor 1000 the largest tare is 16.383.
double iceFieldTareMax(int weightUnit) { return double(kIceTareMask) / wireUnitFactor(weightUnit); }

double iceFieldTare(const TPlu &p)
{
    // A tare of 20 kg is 20000 counts, and 20000 & 3FFFh = 3616, so the scale reads 3.616 kg.
    return double(wireWeight(p.Tare, p.WeightUnit) & kIceTareMask) / wireUnitFactor(p.WeightUnit);
}

// Only the last 10 characters count; longer codes lose their leading characters. Nibble 9 is the
// low half of byte 4, so "123" packs as 00 00 00 01 23. notes may be null.
std::array<quint8, 5> itemCodeBcd(const QByteArray &code, unsigned *notes)
{
    std::array<quint8, 5> out{};
    const QByteArrayView t = QByteArrayView(code).last(std::min<qsizetype>(10, code.size()));
    int nibble = 9;   // from the right
    for (qsizetype i = t.size() - 1; i >= 0; --i, --nibble) {
        if ((t[i] < '0' || t[i] > '9') && notes)
            *notes |= CodeNotDigits;
        const quint8 v = quint8(t[i] - 0x30) & 0x0F;
        out[size_t(nibble / 2)] |= nibble % 2 ? v : quint8(v << 4);
    }
    return out;
}

// Reads 10 nibbles, high half first, then drops leading zeros: 00 00 00 01 23 gives "123", and an
// all-zero field gives an empty text. A code "0123" therefore reads back as "123".
QByteArray itemCodeText(const quint8 *bcd5)
{
    QByteArray t;
    for (int i = 0; i < 5; ++i) {
        t += char('0' + ((bcd5[i] >> 4) > 9 ? 0 : bcd5[i] >> 4));
        t += char('0' + ((bcd5[i] & 15) > 9 ? 0 : bcd5[i] & 15));
    }
    while (t.startsWith('0'))
        t.remove(0, 1);
    return t;
}

namespace {

// packPluRecord written at `d` (64 bytes), with the code page given.
void packPluRecordAt(quint8 *d, const TPlu &p, const PluWireContext &c, const WireRules &rules, const AnsiCodec &codec,
                     unsigned *notes)
{
    // Compared against a default-built TPlu, so only a PLU with every field at its default counts
    // as empty.
    static const TPlu empty;
    // Zeroed before any check, so every early return leaves the slot as 64 zero bytes.
    std::memset(d, 0, kPluRecordSize);
    if (p == empty)
        return;
    // An LF code the record cannot carry is never wrapped into another one.
    if (!LfCodeFits(p.LfCode, c.lfcodeLen)) {
        if (notes)
            *notes |= LfCodeRefused;
        return;
    }
    // Checked before any byte is written, so a refused PLU leaves the slot zero.
    if (p.Tolerance > packageToleranceMax(p.PackageType)) {
        if (notes)
            *notes |= PackageRefused;
        return;
    }

    // The name area: the layout of the settings and the scale, the name cut where the code page
    // lets it end and blank-padded, double-byte characters as scale codes for Chinese.
    if (!p.Name.isEmpty() || rules.layoutEmptyName) {
        // The name is 30 bytes unless a mode widens it. Sri Lanka puts the first five code
        // characters in bytes 30..34 and 01h in byte 35. Recommended days use bytes 34..35, and
        // 300 days give A1h 2Ch.
        int width = 30;
        if (c.sriLanka) {
            const QByteArrayView code = QByteArrayView(p.Code).first(std::min<qsizetype>(5, p.Code.size()));
            std::memcpy(d + 30, code.data(), size_t(code.size()));
            d[35] = 0x01;
        } else if (c.showRecommendDays) {
            width = 34;
            d[34] = quint8(0xA0 + p.RecommendDays / 256);   // modulo 256
            d[35] = quint8(p.RecommendDays);
        } else if (c.nameLength == 36) {
            width = 36;
        } else {
            d[30] = 0xFF;
        }
        if (!p.Name.isEmpty()) {
            if (c.mapName) {
                // The name is cut and blank-padded to the width before mapName rewrites it. When
                // mapName returns false the bytes stay zero from the memset.
                QByteArray name = codec.cut(p.Name, width).leftJustified(width, ' ');
                if (c.mapName(name))
                    std::memcpy(d, name.constData(), size_t(width));
            } else {
                // cutLength keeps a double-byte character whole, so n can be less than width;
                // blanks fill the rest.
                const qsizetype n = codec.cutLength(p.Name, width);
                std::memcpy(d, p.Name.constData(), size_t(n));
                std::memset(d + n, ' ', size_t(width - n));
            }
        }
    }

    (void)PackLfCode(p.LfCode, c.lfcodeLen, d + 36);   // it fits: checked above
    d[39] = p.MultiLabel;
    d[40] = rebateWireByte(p.RebateNo);
    // Two BCD digits hold only the last two digits of the department: 123 is sent as 23.
    putBcd(d + 41, p.DeptNo % 100, 2);
    // Bits 0..6 the barcode type, bit 7 set for a PLU with the barcode flag; without the flag
    // the byte is the type's low byte.
    d[42] = quint8(p.BarcodeFlag ? (p.BarcodeType & 0x7F) | 0x80 : p.BarcodeType & 0xFF);
    // Eight BCD digits fill bytes 43..46, so only the price modulo 10^8 is sent.
    putBcd(d + 43, p.UnitPrice % 100000000, 8);
    // PcsType goes in the high nibble and the weight unit in the low nibble. unpackPluRecord
    // splits the byte the same way.
    d[47] = quint8((p.PcsType & 0x0F) << 4 | (p.WeightUnit & 0x0F));
    // A negative shelf time keeps its magnitude in bits 0..14 and sets bit 15: -5 becomes 8005h,
    // stored low byte first as 05 80.
    const int shelf = p.ShelfTime < 0 ? ((-p.ShelfTime) & 0x7FFF) | 0x8000 : p.ShelfTime;
    d[48] = quint8(shelf);
    d[49] = quint8(shelf >> 8);
    d[50] = quint8(p.MessageNo);
    d[51] = message2InByte51(c.useMessage2, c.smallMessageModel) ? p.Message2No : quint8(p.MessageNo >> 8);
    // 1.5 kg gives 1500 counts, which is BCD 00 15 00 in bytes 52..54.
    putBcd(d + 52, wireWeight(p.FixedWeight, p.WeightUnit) % 1000000, 6);
    // Types 0..3 in bits 7..6, type 4 20h, type 5 A0h; a type outside 0..5 goes as 0 and the
    // tolerance keeps to its five bits. A tolerance above packageToleranceMax would read back as
    // another type or tolerance: the PLU is refused (checked first, before anything is written).
    const int type = p.PackageType;
    // Type 2 with tolerance 3 gives 128 + 3 = 83h. Type 4 with tolerance 5 gives 25h, and since
    // 25h & F8h = 20h, unpackPluRecord reads it back as type 4.
    const int package = type >= 0 && type <= 3 ? type * 64 : type == 4 ? 0x20 : type == 5 ? 0xA0 : 0;
    d[55] = quint8(package + (p.Tolerance & 0x1F));
    const qint64 tare = wireWeight(p.Tare, p.WeightUnit);
    if (c.showIce) {
        if ((tare < 0 || tare > kIceTareMask) && notes)
            *notes |= TareBeyondIceField;
        // The ice per mille starts at bit 14 and is stored low byte first. A 1000-count tare with
        // 2.5 % ice gives 25 * 16384 + 1000 = 643E8h, which is the bytes E8 43 06.
        const qint64 v = (tare & kIceTareMask) + qint64(std::nearbyint(p.IcePercent * 10)) * 16384;
        d[56] = quint8(v);
        d[57] = quint8(v >> 8);
        d[58] = quint8(v >> 16);
    } else {
        // Without ice, the tare is six BCD digits of its wire counts, modulo 10^6.
        putBcd(d + 56, tare % 1000000, 6);
    }
    if (c.sriLanka) {
        // Sri Lanka code characters 6..10 go raw into bytes 59..63; characters past the tenth are
        // not sent.
        const QByteArrayView rest = QByteArrayView(p.Code).sliced(std::min<qsizetype>(5, p.Code.size()));
        std::memcpy(d + 59, rest.data(), size_t(std::min<qsizetype>(5, rest.size())));
    } else {
        const std::array<quint8, 5> code = itemCodeBcd(p.Code, notes);
        std::memcpy(d + 59, code.data(), code.size());
    }
}

} // namespace

QByteArray packPluRecord(const TPlu &p, const PluWireContext &c, const WireRules &rules, unsigned *notes)
{
    // Left uninitialised because packPluRecordAt writes all 64 bytes before anything else.
    QByteArray record(kPluRecordSize, Qt::Uninitialized);
    packPluRecordAt(reinterpret_cast<quint8 *>(record.data()), p, c, rules, AnsiCodec::current(), notes);
    return record;
}

void packPluBlockAt(quint8 *record, int address, std::span<const TPlu> plus, const PluWireContext &context,
                    const WireRules &rules, const AnsiCodec &codec, std::array<unsigned, kPlusPerBlock> *notes)
{
    // The address follows low byte first: address 300 gives 2Ch 01h.
    record[0] = quint8(address <= 0 ? 11 : 1);
    record[1] = quint8(address);
    record[2] = quint8(quint16(address) >> 8);
    for (int k = 0; k < kPlusPerBlock; ++k) {
        // Each slot's notes are reset here, because packPluRecordAt only ORs bits in.
        unsigned *slotNotes = notes ? &(*notes)[size_t(k)] : nullptr;
        if (slotNotes)
            *slotNotes = 0;
        quint8 *slot = record + kDataOffset + k * kPluRecordSize;
        if (size_t(k) < plus.size())
            packPluRecordAt(slot, plus[size_t(k)], context, rules, codec, slotNotes);
        else
            std::memset(slot, 0, kPluRecordSize);
    }
    // Must run last, after every slot has been written, so the sum covers the final bytes.
    SetRecordSum(record);
}

QByteArray packPluBlock(int address, std::span<const TPlu> plus, const PluWireContext &context, const WireRules &rules,
                        std::array<unsigned, kPlusPerBlock> *notes)
{
    QByteArray r(kRecordSize, Qt::Uninitialized);
    // Only the first four PLUs are packed; the rest of the span is ignored.
    packPluBlockAt(reinterpret_cast<quint8 *>(r.data()), address, plus.first(std::min<size_t>(plus.size(), kPlusPerBlock)),
                   context, rules, AnsiCodec::current(), notes);
    return r;
}

// Each entry takes 7 bytes, so 36 entries fill 252 bytes. The LF code comes first, then the price
// as 8 BCD digits at offset 3.
QByteArray packPriceRecord(std::span<const TPlu> plus, int lfcodeLen, int *refused)
{
    QByteArray data(kDataSize, '\0');
    quint8 *d = reinterpret_cast<quint8 *>(data.data());
    for (size_t i = 0; i < size_t(kPricesPerRecord) && i < plus.size(); ++i) {
        if (!PackLfCode(plus[i].LfCode, lfcodeLen, d + 7 * i)) {
            // The entry is cleared whatever PackLfCode left in it, so a refused entry reads as no
            // PLU.
            std::memset(d + 7 * i, 0, 7);
            if (refused)
                ++*refused;
            continue;
        }
        putBcd(d + 7 * i + 3, plus[i].UnitPrice % 100000000, 8);
    }
    return record(14, 6, data);
}

int packageToleranceMax(int packageType) { return packageType == 4 ? 7 : 31; }

// end marks the position after the last character that is not blank, so "AB  " gives 2. With
// scaleCodes, the pair A0h 20h counts as one character and is kept.
qsizetype nameLengthWithoutBlanks(QByteArrayView field, bool scaleCodes, const AnsiCodec &codec)
{
    qsizetype end = 0;
    for (qsizetype i = 0; i < field.size();) {
        const quint8 b = quint8(field[i]);
        const bool pair = (scaleCodes ? b >= 0x80 : codec.isLeadByte(b)) && i + 1 < field.size();
        i += pair ? 2 : 1;
        if (pair || (b != ' ' && b != 0))
            end = i;
    }
    return end;
}

// The name width is chosen in the same order as the packer: Sri Lanka 30, recommended days 34, a
// name length other than 36 gives 30, otherwise 36.
TPlu unpackPluRecord(const quint8 *d, const PluWireContext &c, const WireRules &, bool *badPackage)
{
    TPlu p;
    int nameBytes = 36;
    if (c.sriLanka) {
        nameBytes = 30;
        // The code is rebuilt from bytes 30..34 and 59..63, cut at the first NUL, then trimmed.
        QByteArray code = QByteArray(reinterpret_cast<const char *>(d) + 30, 5)
                          + QByteArray(reinterpret_cast<const char *>(d) + 59, 5);
        if (const qsizetype nul = code.indexOf('\0'); nul >= 0)
            code.truncate(nul);
        p.Code = rtl::trim(code);
    } else if (c.showRecommendDays) {
        nameBytes = 34;
        // A high byte below A0h contributes no hundreds, so only byte 35 counts.
        p.RecommendDays = (d[34] >= 0xA0 ? d[34] - 0xA0 : 0) * 256 + d[35];
    } else if (c.nameLength != 36) {
        nameBytes = 30;
    }
    const QByteArrayView field(d, nameBytes);
    p.Name = field.first(nameLengthWithoutBlanks(field, c.scaleCodeNames, AnsiCodec::current())).toByteArray();
    p.LfCode = UnpackLfCode(d + 36, c.lfcodeLen);
    p.MultiLabel = d[39];
    p.RebateNo = d[40];
    p.DeptNo = qint32(getBcd(d + 41, 2));
    p.BarcodeType = d[42] & 0x7F;
    // Bit 7 is read as the flag even when the packer wrote a type's raw low byte without the flag.
    p.BarcodeFlag = d[42] >> 7;
    p.UnitPrice = qint32(getBcd(d + 43, 8));
    p.WeightUnit = d[47] & 0x0F;
    p.PcsType = d[47] >> 4;
    const int shelf = d[48] | d[49] << 8;
    p.ShelfTime = shelf & 0x8000 ? -(shelf & 0x7FFF) : shelf;
    const bool message2 = message2InByte51(c.useMessage2, c.smallMessageModel);
    p.MessageNo = message2 ? d[50] : d[50] | d[51] << 8;
    p.Message2No = message2 ? d[51] : 0;
    // The factor comes from the unit just read, so fixed weight and tare scale back the way they
    // were packed.
    const int factor = wireUnitFactor(p.WeightUnit);
    p.FixedWeight = double(getBcd(d + 52, 6)) / factor;
    // The package byte as the scale reads it: type 5 when bits 7..5 are 101, none from E0h on
    // (type 0), type 4 when bits 7..3 are 00100, else bits 7..6; bits 4..0 the tolerance.
    const quint8 pack = d[55];
    int package = pack >> 6;
    if ((pack & 0xE0) == 0xA0)
        package = 5;
    else if (pack >= 0xE0)
        package = -1;
    else if ((pack & 0xF8) == 0x20)
        package = 4;
    // A byte such as E5h names no type. The caller learns this only through badPackage, while the
    // PLU quietly gets type 0.
    if (package < 0 && badPackage)
        *badPackage = true;
    p.PackageType = package < 0 ? 0 : package;
    p.Tolerance = pack & 0x1F;
    if (c.showIce) {
        // Three bytes assembled low byte first: bits 0..13 the tare, bits 14 and up the ice per
        // mille.
        const quint32 v = d[56] | d[57] << 8 | quint32(d[58]) << 16;
        p.Tare = double(v & kIceTareMask) / factor;
        p.IcePercent = double(v >> 14) / 10;
    } else {
        p.Tare = double(getBcd(d + 56, 6)) / factor;
    }
    // In every other mode the code is rebuilt from the BCD field, so leading zeros are lost.
    if (!c.sriLanka)
        p.Code = itemCodeText(d + 59);
    return p;
}

QByteArray record(quint8 command, quint16 address, const QByteArray &data)
{
    // Data longer than kDataSize is cut and shorter data is zero-padded before BuildRecord frames
    // it.
    QByteArray padded = data.left(kDataSize);
    padded.append(QByteArray(kDataSize - padded.size(), '\0'));
    QByteArray r(kRecordSize, '\0');
    BuildRecord(reinterpret_cast<quint8 *>(r.data()), command, address, reinterpret_cast<const quint8 *>(padded.constData()));
    return r;
}

} // namespace tmk::wire
