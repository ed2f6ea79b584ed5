#include "label_format.h"

namespace tagsmith {

namespace {

bool isQuantityName(const tmk::AnsiString &name)
{
    const tmk::BarcodeElementTable &t = labelElements();
    for (const tmk::TSetBarCode &e : t.elements())
        if (e.ExtraFlag == 1)
            return !name.isEmpty() && tmk::AnsiString(name.trimmed()) == e.Name.trimmed();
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
            out[k] = sendForm ? uint8_t(kConstantII | (e.digits & 0x0F)) : kConstantII;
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

const tmk::BarcodeElementTable &labelElements()
{
    static const tmk::BarcodeElementTable t = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::LabelEditor);
    return t;
}

bool compositionUnchanged(const CompositionPanel &panel, const QByteArray &bytes)
{
    CompositionPanel decoded = panel;
    DecodeBarcodeComposition(bytes, decoded);
    return decoded == panel;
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
    const tmk::BarcodeElementTable &t = labelElements();
    bool special = false;
    for (int k = 0; k < 6; ++k) {
        const uint8_t b = k < bytes.size() ? uint8_t(bytes[k]) : 0;
        CompositionEntry &e = panel[size_t(k)];
        if (b == kConstantII || b == kPricingMode) {
            e.code = b;
            e.name = t.BarcodeNameByCode(b >> 4); // the element table holds the code's nibble
            e.enabled = 1;
            e.quantity = 0;
            special = true;
            continue;
        }
        if (special && (b & 0xF0) == kCompositionEnd) {
            // D0h | total ends a composition with a special element: no element of its own
            // (read as one, it would come back as element 0 of 15 digits).
            e = CompositionEntry{};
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

QByteArray MakeLabelFormat(Label &label, const CompositionPanel &panel, const LabelEnv &env)
{
    tmk::LabelFormatBlock block;
    const LabelHeader &h = label.header;
    block.numberByte = uint8_t(h.number - 14);
    block.width = h.width;
    block.height = h.height;
    block.printDirection = h.printDirection;
    for (int i = 0; i < kPartCount; ++i) {
        const PartRecord &r = label.part(i);
        tmk::LabelFormatPart &p = block.parts[size_t(i)];
        if (i == PartQr && !r.enabled) {
            p.blank = true;
            continue;
        }
        p.present = r.enabled != 0;
        p.x = r.x;
        p.y = r.y;
        p.font = uint8_t(r.font);
        p.direction = r.direction;
        if (i == PartName)
            p.format = uint8_t(r.alignment);
        else if (i == PartUnitPrice || i == PartPrice)
            p.format = uint8_t(r.columns * 16 + r.alignment);
        else
            p.format = uint8_t(r.rows);
        if ((i == PartName || i == PartUnitPrice || i == PartPrice) && p.format == 2)
            p.x = int16_t(r.x + GetPartWidth(label, i, env));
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
        d[tmk::LabelFormatBlock::CompositionAt + k] = char(six[k]);
    if (seen)
        writeEnd(d, 248, 254, total);
    return d;
}

void ExtractLabelFormat(const QByteArray &block, int memoryType, LabelHeader &header, QByteArray &composition)
{
    const int o = (header.number % 2 == 1 && memoryType != 2) ? 128 : 0;
    const tmk::LabelFormatBlock f = tmk::LabelFormatBlock::fromBytes(block, o);
    header.width = f.width;
    header.height = f.height;
    header.printDirection = f.printDirection;
    for (int i = 0; i < kPartCount; ++i) {
        const tmk::LabelFormatPart &p = f.parts[size_t(i)];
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
        if (i == PartName) {
            r.alignment = b;
        } else if (i == PartUnitPrice || i == PartPrice) {
            const bool packed = i == PartUnitPrice ? b >= 4 : b > 3;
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

} // namespace tagsmith
