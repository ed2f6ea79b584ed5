/*
 * Reads and writes label files in three forms: a BL- or AL-marked file with the current
 * 16-byte-part header or an older 15-byte-part one, and an unmarked legacy form with 18 parts.
 * parse finds the form, decodes the header, then takes the barcode composition, the picture sized
 * by pictureBytesOf, and an optional trailing QR block. The byte readers give 0 past the end, so a
 * short buffer decodes to zeros instead of failing.
 */
#include "label_file.h"

#include "core/base/files.h"
#include "core/file_kinds.h"

#include <algorithm>

namespace tmk {

namespace {

// Little-endian reads that give 0 beyond the end of the bytes.
uint8_t u8(const QByteArray &b, int at)
{
    return at >= 0 && at < b.size() ? static_cast<uint8_t>(b[at]) : 0;
}
uint16_t u16(const QByteArray &b, int at)
{
    return uint16_t(u8(b, at) | (u8(b, at + 1) << 8));
}
int16_t i16(const QByteArray &b, int at)
{
    return static_cast<int16_t>(u16(b, at));
}

// A current part is 16 bytes: enabled, reserved, five signed 16-bit fields (x, y, columns, rows,
// font), direction, a second reserved byte and a 16-bit alignment.
PartRecord partFrom(const QByteArray &b, int at)
{
    PartRecord p;
    p.enabled = u8(b, at);
    p.reserved = u8(b, at + 1);
    p.x = i16(b, at + 2);
    p.y = i16(b, at + 4);
    p.columns = i16(b, at + 6);
    p.rows = i16(b, at + 8);
    p.font = i16(b, at + 10);
    p.direction = u8(b, at + 12);
    p.reserved2 = u8(b, at + 13);
    p.alignment = u16(b, at + 14);
    return p;
}

// Writes v little-endian at at and at + 1; toBytes sizes its buffer so both bytes exist.
void put16(QByteArray &b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

constexpr uint16_t MagicAL = 0x4C41; // "AL"
constexpr uint16_t MagicBL = 0x4C42; // "BL"
constexpr int OlderHeaderSize = 472;
constexpr int LegacyHeaderSize = 296;
constexpr int LegacyPartCount = 18;
constexpr qint64 MaxPaddedPicture = 4 * 1024 * 1024;

// The current and the legacy header share their layout up to the part count: number, reserved,
// width, height, 16-byte parts, then print direction and name width. Later parts stay off.
LabelHeader headerFrom(const QByteArray &b, int partCount)
{
    LabelHeader h;
    h.number = u8(b, 0);
    h.reserved = u8(b, 1);
    h.width = i16(b, 2);
    h.height = i16(b, 4);
    for (int i = 0; i < partCount; ++i)
        h.parts[i] = partFrom(b, 6 + 16 * i);
    // For the legacy 18 parts this is 6 + 16 × 18 = 294, so the print direction and name width are
    // the last two of its 296 bytes.
    const int tail = 6 + 16 * partCount;
    h.printDirection = u8(b, tail);
    h.nameWidth = u8(b, tail + 1);
    return h;
}

} // namespace

LabelHeader LabelHeader::fromBytes(const QByteArray &b)
{
    return headerFrom(b, PartCount);
}

LabelHeader LabelHeader::fromOlderBytes(const QByteArray &b)
{
    // The older form has no reserved bytes: width and height sit at 1 and 3, and the 15-byte parts
    // start at 5 without an alignment, which is left as LabelHeader gives it.
    LabelHeader h;
    h.number = u8(b, 0);
    h.width = i16(b, 1);
    h.height = i16(b, 3);
    for (int i = 0; i < PartCount; ++i) {
        const int at = 5 + 15 * i;
        PartRecord &p = h.parts[i];
        p.enabled = u8(b, at);
        p.x = i16(b, at + 1);
        p.y = i16(b, at + 3);
        p.columns = i16(b, at + 5);
        p.rows = i16(b, at + 7);
        p.font = i16(b, at + 9);
        const uint16_t dir = u16(b, at + 11);
        p.direction = uint8_t(dir & 0xFF);
        p.reserved2 = uint8_t(dir >> 8);
    }
    // These are the last two bytes of the 472-byte older header.
    h.printDirection = u8(b, 470);
    h.nameWidth = u8(b, 471);
    return h;
}

LabelHeader LabelHeader::fromLegacyBytes(const QByteArray &b)
{
    LabelHeader h = headerFrom(b, LegacyPartCount);
    h.reserved = 0; // not taken from a legacy header
    return h;
}

QByteArray LabelHeader::toBytes() const
{
    QByteArray b(Size, '\0');
    b[0] = char(number);
    b[1] = char(reserved);
    put16(b, 2, uint16_t(width));
    put16(b, 4, uint16_t(height));
    for (int i = 0; i < PartCount; ++i) {
        const PartRecord &p = parts[i];
        const int at = 6 + 16 * i;
        b[at] = char(p.enabled);
        b[at + 1] = char(p.reserved);
        put16(b, at + 2, uint16_t(p.x));
        put16(b, at + 4, uint16_t(p.y));
        put16(b, at + 6, uint16_t(p.columns));
        put16(b, at + 8, uint16_t(p.rows));
        put16(b, at + 10, uint16_t(p.font));
        b[at + 12] = char(p.direction);
        b[at + 13] = char(p.reserved2);
        put16(b, at + 14, p.alignment);
    }
    b[502] = char(printDirection);
    b[503] = char(nameWidth);
    return b;
}

namespace {

// Bytes of the picture a header describes (0 for negative sizes); layout 10 counts only when
// the reading program's rules know it.
qint64 pictureBytesOf(int width, int height, uint8_t layout, bool layoutByte56, int *rowBytes, int *rowCount)
{
    // Example: a 384 × 240 label in the plain layout gives 48-byte rows, 240 of them, 11520 bytes.
    // Under layout 10 the rows are LegacyRowBytes each, with one row per dot of width.
    const int w = std::max(width, 0), h = std::max(height, 0);
    if (layoutByte56 && layout == LabelFile::RowLayoutByte56) {
        *rowBytes = LabelFile::LegacyRowBytes;
        *rowCount = w;
    } else {
        *rowBytes = w / 8;
        *rowCount = h;
    }
    return qint64(*rowBytes) * *rowCount;
}

// The whole length of a BL or AL file whose header of the given form starts at `at`,
// without the QR block.
qint64 impliedLength(const QByteArray &b, int at, bool older, bool layoutByte56)
{
    int rb = 0, rc = 0;
    // Width, height and the layout byte are read where each form keeps them: at 1, 3 and 470 in
    // the older form, and at 2, 4 and 502 in the current one.
    const qint64 pic = older ? pictureBytesOf(i16(b, at + 1), i16(b, at + 3), u8(b, at + 470), layoutByte56, &rb, &rc)
                             : pictureBytesOf(i16(b, at + 2), i16(b, at + 4), u8(b, at + 502), layoutByte56, &rb, &rc);
    return at + (older ? OlderHeaderSize : LabelHeader::Size) + LabelFile::BarcodeSize + pic;
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool LabelFile::parse(const QByteArray &bytes, LabelFile &out, QString *error, Rules rules)
{
    out = LabelFile();
    const bool strict = rules.check == Strict;
    const uint16_t magic = u16(bytes, 0);
    int pos = 0;
    int headerSize = 0;
    if (magic == MagicBL || magic == MagicAL) {
        out.variant = magic == MagicBL ? BL : AL;
        // A BL mark is followed by a 16-bit version, so its header starts at 4; an AL header
        // starts right after the mark.
        pos = magic == MagicBL ? 4 : 2;
        out.olderHeader = u16(bytes, pos) > 30;
        // Break a wrong guess by the lengths the two header forms imply.
        const auto fits = [&](bool older) {
            const qint64 len = impliedLength(bytes, pos, older, rules.layoutByte56);
            // A form fits when the file's size is its implied length exactly, or that length plus
            // one QR block.
            return bytes.size() == len || bytes.size() == len + QrBlockSize;
        };
        // The guess flips only when it fails and the other form fits; when both or neither fit, it
        // stands.
        if (!fits(out.olderHeader) && fits(!out.olderHeader))
            out.olderHeader = !out.olderHeader;
        headerSize = out.olderHeader ? OlderHeaderSize : LabelHeader::Size;
    } else {
        out.variant = Legacy;
        headerSize = LegacyHeaderSize;
    }
    if (bytes.size() < pos + headerSize)
        return fail(error, QStringLiteral("The label file is too short for its header (%1 bytes).").arg(bytes.size()));
    const QByteArray head = bytes.mid(pos, headerSize);
    pos += headerSize;

    if (out.variant == Legacy) {
        out.header = LabelHeader::fromLegacyBytes(head);
        // A legacy file carries no composition, so its barcode bytes are all F0h. Its picture has
        // LegacyRowBytes-byte rows, one per dot of height.
        out.barcode = QByteArray(BarcodeSize, char(0xF0));
        out.rowBytes = LegacyRowBytes;
        out.rowCount = std::max<int>(out.header.height, 0);
        if (strict) {
            const int w = out.header.width, h = out.header.height;
            // Without a mark, strict rules accept the bytes only as a plausible legacy label:
            // width a multiple of 8 within range, height within range, and the whole picture
            // present.
            if (w < MinWidth || w > LegacyMaxWidth || w % 8 != 0 || h < MinHeight || h > MaxHeight
                || bytes.size() < qint64(pos) + qint64(LegacyRowBytes) * h)
                return fail(error, QStringLiteral("This is not a label file: it has no label mark and is no "
                                                  "plausible label of the oldest form."));
        }
    } else {
        out.header = out.olderHeader ? LabelHeader::fromOlderBytes(head) : LabelHeader::fromBytes(head);
        if (strict) {
            const int w = out.header.width, h = out.header.height;
            if (w < MinWidth || w > MaxWidth || w % 8 != 0)
                return fail(error, QStringLiteral("The label file gives a width of %1 dots; a label is %2 to %3 "
                                                  "dots wide, in steps of 8.").arg(w).arg(MinWidth).arg(MaxWidth));
            if (h < MinHeight || h > MaxHeight)
                return fail(error, QStringLiteral("The label file gives a height of %1 dots; a label is %2 to %3 "
                                                  "dots high.").arg(h).arg(MinHeight).arg(MaxHeight));
        }
        out.barcode = bytes.mid(pos, BarcodeSize);
        if (out.barcode.size() < BarcodeSize) {
            out.complete = false;
            out.barcode.append(BarcodeSize - out.barcode.size(), '\0');
        }
        pos += BarcodeSize;
        // The byte read as print direction is passed as the picture layout, so layout 10 changes
        // the row size and count.
        pictureBytesOf(out.header.width, out.header.height, out.header.printDirection, rules.layoutByte56,
                       &out.rowBytes, &out.rowCount);
    }

    // Where the rules know layout 10, byte 502 told the picture's layout, not a print direction.
    if (rules.layoutByte56 && out.header.printDirection == RowLayoutByte56) {
        out.layoutByte56 = true;
        out.header.printDirection = 0;
    }

    // A file that ends inside its picture is marked incomplete and its missing rows are white;
    // a header that claims an absurd size (beyond any label) is not padded out.
    const qint64 want = qint64(out.rowBytes) * out.rowCount;
    const qint64 have = std::max<qint64>(0, bytes.size() - pos);
    if (strict && want > have)
        return fail(error, QStringLiteral("The label file ends inside its picture: %1 of %2 bytes are there.")
                               .arg(have).arg(want));
    out.picture = bytes.mid(pos, int(std::min(want, have)));
    if (want > have) {
        out.complete = false;
        // Above 4 MiB the picture stays shorter than rowBytes × rowCount, so when complete is
        // false a caller cannot assume the picture is whole.
        if (want <= MaxPaddedPicture)
            out.picture.append(int(want - have), '\0');
    } else if (out.variant != Legacy && have - want == QrBlockSize) {
        out.qrBlock = bytes.right(QrBlockSize);
    }
    return true;
}

bool LabelFile::load(const QString &path, LabelFile &out, QString *error, Rules rules)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, kinds::labelFile()))
        return false;
    return parse(bytes, out, error, rules);
}

QByteArray LabelFile::toBytes() const
{
    QByteArray b;
    b.reserve(4 + LabelHeader::Size + BarcodeSize + picture.size() + QrBlockSize);
    // Every variant but BL, Legacy included, is written with the AL mark; BL is followed by
    // Version, low byte first.
    if (variant == BL) {
        b.append("BL", 2);
        b.append(char(Version & 0xFF));
        b.append(char(Version >> 8));
    } else {
        b.append("AL", 2);
    }
    // The header always goes in the current form, so an older-form file is rewritten in the
    // current one.
    b.append(header.toBytes());
    QByteArray code = barcode.left(BarcodeSize);
    code.append(BarcodeSize - code.size(), '\0');
    b.append(code);
    b.append(picture);
    QByteArray qr = qrBlock.left(QrBlockSize);
    // The QR block is cut or zero-padded to QrBlockSize, so a file read without one gains a zero
    // block.
    qr.append(QrBlockSize - qr.size(), '\0');
    b.append(qr);
    return b;
}

} // namespace tmk
