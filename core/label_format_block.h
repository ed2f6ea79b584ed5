#pragma once
// The label format block a scale keeps for each label: 256 bytes with the label number byte,
// width and height (little endian), the print direction, eight bytes per part (present flag,
// x, y, font, direction and style, a format byte) and the 8-byte barcode composition written
// over the first six bytes of part 30's record. The label editor and the scale-link program
// both fill it from a label header, each by its own rules for the number and format bytes,
// and send the bytes of toBytes(); an upload reads it back with fromBytes().
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

namespace tmk {

struct LabelFormatPart {
    bool present = false;
    int16_t x = 0, y = 0;
    uint8_t font = 0;       // low byte of the font number (barcode: height index)
    uint8_t direction = 0;  // direction and style byte of the header's part record
    uint8_t format = 0;     // alignment, columns x 16 + alignment, or rows: the sender's rule
    bool blank = false;     // the whole 8-byte record stays zero
};

struct LabelFormatBlock {
    static constexpr int Size = 256;
    static constexpr int PartCount = 31;
    static constexpr int CompositionAt = 248;

    uint8_t numberByte = 0;      // byte 0
    int16_t width = 0, height = 0;
    uint8_t printDirection = 0;  // byte 5
    std::array<LabelFormatPart, PartCount> parts{};
    QByteArray composition;      // written at 248 (cut or zero-padded to 8) when not empty

    QByteArray toBytes() const;
    // Reads the label found at `offset` of a block (0, or 128 for the upper half on scales
    // that keep two labels in one block). Parts whose record does not lie wholly inside the
    // 256 bytes are absent and zero. The composition is always bytes 248..255.
    static LabelFormatBlock fromBytes(const QByteArray &block, int offset = 0);
};

// Picture memory of the scales that take label pictures with the plain block command (0 at
// "Background Base" + (number - 6) x 96 + block): each label number from 6 (D0) on keeps 96
// blocks of 256 bytes, in number order, so blocks past a label's 96 land in the next label's
// picture. Both programs check their block count here before they send anything.
constexpr int LabelPictureAreaBlocks = 96;

// "D0" .. "E1" for the label numbers 6..15 (the number itself for any other).
QString labelKindText(int number);
// The labels whose picture areas `blocks` blocks sent from the start of label `number`'s own
// area reach into, in order; empty when they fit. Past E1 the number goes on (16, 17, ...).
QList<int> labelsOverwrittenBy(int number, int blocks);
// The user's sentence for a label that does not fit its area, naming the label(s) it would
// overwrite; empty when it fits.
QString labelAreaOverflowText(int number, int blocks);

} // namespace tmk
