#include "label_codec.h"

#include "core/extract_label.h"
#include "core/label_format_block.h"

#include <algorithm>

namespace tmk {

namespace {

const LabelFont kFonts[kLabelFontCount] = {
    {"CN16x16 EN8x16 Font", 8, 16, 0, 1, 1, 8, 16},
    {"CN12x24 EN8x24 Font", 8, 24, 1, 1, 1, 8, 24},
    {"16x32 Font", 16, 32, 2, 1, 1, 16, 32},
    {"24x72 Number Font", 24, 72, 3, 1, 1, 24, 85},
    {"CN32x16 EN16x16 Font", 16, 16, 0, 2, 1, 8, 16},
    {"CN48x24 EN16x24 Font", 16, 24, 1, 2, 1, 8, 24},
    {"32x32 Font", 32, 32, 2, 2, 1, 16, 32},
    {"CN48x24 EN32x24 Font", 32, 24, 1, 4, 1, 8, 24},
    {"CN32x64 EN16x64 Font", 16, 64, 2, 1, 2, 16, 32},
    {"CN16x48 EN16x48 Font", 16, 48, 1, 2, 2, 8, 24},
    {"32x64 Font", 32, 64, 2, 2, 2, 16, 32},
    {"CN48x96 EN16x96 Font", 16, 96, 2, 1, 3, 16, 32},
    {"CN48x72 EN16x72 Font", 16, 72, 1, 2, 3, 8, 24},
    {"32x96 Font", 32, 96, 2, 2, 3, 16, 32},
    {"CN24x24 EN14x24 Font", 24, 24, 14, 1, 1, 24, 24},
    {"CN48x48 EN48x48 Font", 48, 48, 14, 2, 2, 24, 24},
    {"24x12 Font", 24, 12, 14, 1, 0.5, 24, 24},
    {"64x192 Font", 48, 128, 1, 1.5, 2, 8, 16},
};

constexpr int kBarcodeBaseHeight = 71; // dots of a barcode at factor 1.00

bool isTextBlockPart(int p)
{
    using namespace labelpart;
    return p == Message1 || p == Message2 || p == Header || p == Bottom;
}

// The barcode's height index; a value outside 0..6 is reset to 0 first.
int barcodeIndex(PartRecord &r)
{
    if (r.font < 0 || r.font > 6)
        r.font = 0;
    return r.font;
}

} // namespace

const LabelFont *labelFont(int font)
{
    return font >= 0 && font < kLabelFontCount ? &kFonts[font] : nullptr;
}

int labelFontWidth(int font)
{
    const LabelFont *f = labelFont(font);
    return f ? f->cellWidth : 8;
}

int labelFontHeight(int font)
{
    const LabelFont *f = labelFont(font);
    return f ? f->cellHeight : 1;
}

double labelFontXFactor(int font)
{
    const LabelFont *f = labelFont(font);
    return f ? f->xFactor : 1;
}

double labelFontYFactor(int font)
{
    const LabelFont *f = labelFont(font);
    return f ? f->yFactor : 1;
}

int labelBarcodeHeight(int h)
{
    if (h < 0 || h > 6)
        h = 0;
    return h < 3 ? (4 - h) * kBarcodeBaseHeight / 4 : (h - 2) * kBarcodeBaseHeight / 4 + kBarcodeBaseHeight;
}

int labelQrSide(int q)
{
    static const int sides[10] = {6, 12, 17, 23, 29, 34, 40, 45, 51, 55};
    return q >= 0 && q < 10 ? sides[q] : 12;
}

QByteArray defaultLabelQrBlock()
{
    QByteArray b(LabelFile::QrBlockSize, '\0');
    b[0] = char(0xA1);
    b[1] = char(0xB2);
    b[4] = 1; // level M 15%
    b[5] = 1; // cell width 2
    const QByteArray content("\xFE\xFE\x00\x01" "ABC" "\xFE\xFE\x01\x00", 11);
    b.replace(256, content.size(), content);
    return b;
}

int labelQrCellIndex(const QByteArray &qrBlock)
{
    return qrBlock.size() > 5 ? uint8_t(qrBlock[5]) : 1;
}

int labelPartWidth(LabelHeader &header, int p, const LabelGeometry &g)
{
    using namespace labelpart;
    p = std::clamp(p, 0, LabelHeader::PartCount - 1);
    PartRecord &r = header.parts[size_t(p)];
    const int d = r.direction & 0x0F;
    const int W = header.width, H = header.height;
    if (p == Name && d <= 1)
        return W / 3;
    if (p == Barcode)
        return (d == 1 || d == 2) ? labelBarcodeHeight(barcodeIndex(r)) : r.columns;
    const int fw = labelFontWidth(r.font);
    if (r.columns == -1)
        r.columns = int16_t(W / fw);
    int n = r.columns;
    if (p == UnitPrice && g.unitOnUnitPrice)
        n += 3;
    if (p == Qr) {
        r.columns = int16_t(labelQrSide(g.qrCellIndex));
        n = r.columns;
    }
    n = std::max(n, 1);
    if (!(d == 2 || d == 3))
        return fw * n;
    int rows = 0;
    if (p == Name) {
        r.rows = int16_t(r.columns / (H / fw + 1) + 1);
        rows = r.rows;
    } else if (isTextBlockPart(p)) {
        rows = r.rows;
    } else {
        rows = int(labelFontXFactor(r.font));
    }
    return labelFontHeight(r.font) * rows;
}

// ---- barcode composition ----

namespace {

bool isQuantityName(const AnsiString &name)
{
    for (const TSetBarCode &e : labelElements().elements())
        if (e.ExtraFlag == 1)
            return !name.isEmpty() && AnsiString(name.trimmed()) == e.Name.trimmed();
    return false;
}

// Six element bytes by the encoding rule; with `sendForm` a constant II carries its digits.
// Returns whether a special element occurred and the digits before the first one.
bool encodeSix(const CompositionPanel &panel, bool sendForm, uint8_t out[6], int &total)
{
    bool seen = false;
    total = 0;
    for (int k = 0; k < 6; ++k) {
        const CompositionEntry &e = panel[size_t(k)];
        if (isQuantityName(e.name)) {
            if (!seen)
                total += e.digits;
            out[k] = uint8_t(e.highNibble * 16 + e.digits);
        } else if (e.code == kConstantII && e.enabled) {
            seen = true;
            out[k] = sendForm ? constantIIByte(e.digits) : kConstantII;
        } else if (e.code == kPricingMode && e.enabled) {
            seen = true;
            out[k] = kPricingMode;
        } else if (!seen && (e.code == kConstantII >> 4 || e.code == kPricingMode >> 4) && e.enabled) {
            // A constant II with its digits (C9h), as a scale gives it back, stays as it is
            // and still ends the digits counted into the end byte, so its end byte is kept.
            seen = true;
            out[k] = uint8_t(e.code * 16 + e.digits);
        } else {
            if (!seen)
                total += e.digits;
            out[k] = uint8_t(labelElements().BarcodeCodeByName(e.name) * 16 + e.digits);
        }
    }
    return seen;
}

// Writes D0h | total into the byte after the last non-zero byte of bytes[from..to] (scanned
// downwards); nothing when they are all zero.
void writeEnd(QByteArray &bytes, int from, int to, int total)
{
    for (int i = to; i >= from; --i)
        if (bytes[i] != 0) {
            if (i + 1 < bytes.size())
                bytes[i + 1] = char(kCompositionEnd | (total & 0x0F));
            return;
        }
}

} // namespace

const BarcodeElementTable &labelElements()
{
    static const BarcodeElementTable t = BarcodeElementTable::builtIn(BarcodeElementTable::Kind::LabelEditor);
    return t;
}

bool compositionUnchanged(const CompositionPanel &panel, const QByteArray &bytes)
{
    CompositionPanel decoded = panel;
    DecodeBarcodeComposition(bytes, decoded);
    return decoded == panel;
}

CompositionPanel compositionPanelOf(const QByteArray &bytes)
{
    CompositionPanel panel{};
    DecodeBarcodeComposition(bytes, panel);
    return panel;
}

void EncodeBarcodeComposition(const CompositionPanel &panel, QByteArray &bytes)
{
    // What the panel shows unchanged is written back as it was read: codes without a name,
    // the end byte and the two trailing bytes all stay.
    const bool unchanged = compositionUnchanged(panel, bytes);
    bytes.resize(8, '\0');
    if (unchanged)
        return;
    uint8_t six[6];
    int total = 0;
    const bool seen = encodeSix(panel, false, six, total);
    for (int k = 0; k < 6; ++k)
        bytes[k] = char(six[k]);
    if (seen)
        writeEnd(bytes, 0, 6, total);
}

void DecodeBarcodeComposition(const QByteArray &bytes, CompositionPanel &panel)
{
    const BarcodeElementTable &t = labelElements();
    bool special = false;
    for (int k = 0; k < 6; ++k) {
        const uint8_t b = k < bytes.size() ? uint8_t(bytes[k]) : 0;
        CompositionEntry &e = panel[size_t(k)];
        e = CompositionEntry{};
        if (b == kConstantII || b == kPricingMode) {
            // The element table holds the code's nibble; the byte holds no digits, so the
            // entry takes the element's own length.
            const TSetBarCode element = t.BarcodeElementByCode(b >> 4);
            e.code = b;
            e.name = t.BarcodeNameByCode(b >> 4);
            e.digits = uint8_t(element.Length);
            e.enabled = 1;
            special = true;
            continue;
        }
        if (special && (b & 0xF0) == kCompositionEnd) {
            // D0h | total ends a composition with a special element: no element of its own
            // (read as one, it would come back as element 0 of 15 digits).
            continue;
        }
        // A constant II sent with its digits (C9h) comes back so from a scale.
        special = special || (b & 0xF0) == kConstantII || (b & 0xF0) == kPricingMode;
        int c = b / 16;
        if (c == 1)
            c = 0;
        if (t.BarcodeExtraFlagByCode(c) == 1) {
            e.code = 0;
            e.name = t.BarcodeNameByCode(c);
            e.enabled = 1;
            e.quantity = 1;
            e.digits = b % 16;
            e.highNibble = b / 16;
        } else {
            e.code = uint8_t(c);
            e.name = t.BarcodeNameByCode(c);
            e.enabled = 1;
            e.quantity = 0;
            e.digits = b % 16;
        }
    }
}

// ---- the label format block ----

bool labelFormatRightEdge(int part, uint8_t formatByte)
{
    using namespace labelpart;
    return (part == Name || part == UnitPrice || part == Price) && formatByte == 2;
}

QByteArray MakeLabelFormat(LabelHeader &h, const CompositionPanel &panel, const LabelGeometry &geometry)
{
    using namespace labelpart;
    LabelFormatBlock block;
    block.numberByte = uint8_t(h.number - 14);
    block.width = h.width;
    block.height = h.height;
    block.printDirection = h.printDirection;
    for (int i = 0; i < LabelHeader::PartCount; ++i) {
        const PartRecord &r = h.parts[size_t(i)];
        LabelFormatPart &p = block.parts[size_t(i)];
        if (i == Qr && !r.enabled) {
            p.blank = true;
            continue;
        }
        p.present = r.enabled != 0;
        p.x = r.x;
        p.y = r.y;
        p.font = uint8_t(r.font);
        p.direction = r.direction;
        if (i == Name)
            p.format = uint8_t(r.alignment);
        else if (i == UnitPrice || i == Price)
            p.format = uint8_t(r.columns * 16 + r.alignment);
        else
            p.format = uint8_t(r.rows);
        if (labelFormatRightEdge(i, p.format))
            p.x = int16_t(r.x + labelPartWidth(h, i, geometry));
    }
    // Bytes 248..253 come from the panel (a constant II with its digit count); 254..255 keep
    // part 30's direction and rows unless the end byte falls there. The panel reads an end
    // byte as no element, so a file's end byte is written again here, after the last
    // non-zero byte, rather than sent as an element of 15 digits.
    QByteArray d = block.toBytes();
    uint8_t six[6];
    int total = 0;
    const bool seen = encodeSix(panel, true, six, total);
    for (int k = 0; k < 6; ++k)
        d[LabelFormatBlock::CompositionAt + k] = char(six[k]);
    if (seen)
        writeEnd(d, LabelFormatBlock::CompositionAt, LabelFormatBlock::CompositionAt + 6, total);
    return d;
}

void ExtractLabelFormat(const QByteArray &block, int memoryType, LabelHeader &header, QByteArray &composition,
                        std::array<bool, LabelHeader::PartCount> *rightEdge)
{
    using namespace labelpart;
    const int o = (header.number % 2 == 1 && memoryType != 2) ? 128 : 0;
    const LabelFormatBlock f = LabelFormatBlock::fromBytes(block, o);
    header.width = f.width;
    header.height = f.height;
    header.printDirection = f.printDirection;
    if (rightEdge)
        rightEdge->fill(false);
    for (int i = 0; i < LabelHeader::PartCount; ++i) {
        const LabelFormatPart &p = f.parts[size_t(i)];
        PartRecord &r = header.parts[size_t(i)];
        if (p.blank) {
            r = PartRecord{};
            continue;
        }
        r.enabled = p.present ? 255 : 0;
        r.x = p.x;
        r.y = p.y;
        r.font = p.font;
        r.direction = p.direction;
        const uint8_t b = p.format;
        if (rightEdge)
            (*rightEdge)[size_t(i)] = labelFormatRightEdge(i, b);
        if (i == Name) {
            r.alignment = b;
        } else if (i == UnitPrice || i == Price) {
            const bool packed = i == UnitPrice ? b >= 4 : b > 3;
            if (packed) {
                r.alignment = b % 16;
                r.columns = int16_t(b / 16);
            } else {
                r.alignment = b;
            }
        } else {
            r.rows = b;
        }
    }
    composition = f.composition;
}

// ---- the picture ----

int labelScaleRowLayout(bool labelFlagA)
{
    return labelFlagA ? LabelRows56 : LabelRows72;
}

int labelRowBytes(int layout, int width)
{
    return TExtractLabel::RowLength(layout, width);
}

int labelPictureBlocks(int width, int height, int layout)
{
    const qint64 product = qint64(height) * labelRowBytes(layout, width);
    return product <= 0 ? 0 : int((product + 255) / 256);
}

bool labelPictureCropped(int width, int layout)
{
    return std::max(width, 0) / 8 > labelRowBytes(layout, width);
}

QByteArray labelPictureForScale(const QByteArray &rows, int rowBytes, int rowCount, int layout)
{
    TExtractLabel extract;
    extract.Width = std::max(rowBytes, 0) * 8;
    extract.Height = std::max(rowCount, 0);
    QByteArray out;
    if (extract.Convert(rows, uint32_t(layout)))
        out = extract.Stream;
    out.resize((out.size() + 255) / 256 * 256, '\0');
    return out;
}

LabelForScale labelForScale(LabelHeader header, const CompositionPanel &panel, const QByteArray &rows, int rowBytes,
                            int rowCount, const QByteArray &qrBlock, int layout, bool unitOnUnitPrice)
{
    LabelForScale out;
    const QByteArray qr = qrBlock.size() == LabelFile::QrBlockSize ? qrBlock : defaultLabelQrBlock();
    out.format = MakeLabelFormat(header, panel, {unitOnUnitPrice, labelQrCellIndex(qr)});
    out.blocks = labelPictureForScale(rows, rowBytes, rowCount, layout);
    out.pictureBlocks = int(out.blocks.size() / 256);
    out.blocks += qr;
    return out;
}

} // namespace tmk
