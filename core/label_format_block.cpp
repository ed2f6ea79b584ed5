/*
 * Builds and reads the 256-byte label format block, and words the check that a label's picture
 * fits its area of the plain picture memory. toBytes writes the number byte, width, height and
 * print direction at fixed offsets, then each part that is not blank at 8 + 8 × i, and last the
 * composition over bytes 248..255. fromBytes reads the same offsets through byteAt, so a block
 * that ends early reads as zeros. labelsOverwrittenBy counts 96-block areas, and
 * labelAreaOverflowText turns that list into a sentence.
 */
#include "label_format_block.h"

#include <QStringList>

namespace tmk {

namespace {

void put16(QByteArray &b, int at, int v)
{
    // Low byte first, as all numbers in the block are little endian; only the low 16 bits of v are
    // kept.
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

uint8_t byteAt(const QByteArray &b, int at)
{
    // Any position outside the array, negative ones included, reads as 0, so a short block or a
    // large offset never reads past the end.
    return at >= 0 && at < b.size() ? uint8_t(b[at]) : 0;
}

int16_t word(const QByteArray &b, int at)
{
    // Signed little-endian word: bytes 34h 12h give 1234h, and bytes FFh FFh give -1.
    return int16_t(byteAt(b, at) | byteAt(b, at + 1) << 8);
}

} // namespace

QByteArray LabelFormatBlock::toBytes() const
{
    QByteArray d(Size, '\0');
    d[0] = char(numberByte);
    put16(d, 1, width);
    put16(d, 3, height);
    d[5] = char(printDirection);
    for (int i = 0; i < PartCount; ++i) {
        const LabelFormatPart &p = parts[size_t(i)];
        if (p.blank)
            continue;
        // Part records start at byte 8, after the six header bytes, so part 30's record starts at
        // 8 + 240 = 248, the same place as the composition.
        const int at = 8 + 8 * i;
        d[at] = char(p.present ? 1 : 0);
        put16(d, at + 1, p.x);
        put16(d, at + 3, p.y);
        d[at + 5] = char(p.font);
        d[at + 6] = char(p.direction);
        d[at + 7] = char(p.format);
    }
    // The composition is written after the parts, so it replaces part 30's record; an empty
    // composition leaves that record as the part loop wrote it.
    if (!composition.isEmpty()) {
        QByteArray code = composition.left(8);
        code.append(8 - code.size(), '\0');
        d.replace(CompositionAt, 8, code);
    }
    return d;
}

LabelFormatBlock LabelFormatBlock::fromBytes(const QByteArray &block, int offset)
{
    LabelFormatBlock f;
    const int o = offset;
    f.numberByte = byteAt(block, o);
    f.width = word(block, o + 1);
    f.height = word(block, o + 3);
    f.printDirection = byteAt(block, o + 5);
    for (int i = 0; i < PartCount; ++i) {
        const int at = o + 8 + 8 * i;
        LabelFormatPart &p = f.parts[size_t(i)];
        // With offset 128, part i lies at 136 + 8i, so only parts 0..14 fit inside 256 bytes (part
        // 14 ends exactly at 256) and parts 15 and up are blank. The same test blanks records that
        // a short block lacks.
        if (at + 8 > Size || at + 8 > block.size()) {
            p.blank = true;
            continue;
        }
        p.present = byteAt(block, at) == 1;
        p.x = word(block, at + 1);
        p.y = word(block, at + 3);
        p.font = byteAt(block, at + 5);
        p.direction = byteAt(block, at + 6);
        p.format = byteAt(block, at + 7);
    }
    // Bytes 248..255 of the block itself are read whatever the offset; a shorter block is padded
    // with zeros to 8 bytes.
    f.composition = block.mid(CompositionAt, 8);
    f.composition.append(8 - f.composition.size(), '\0');
    return f;
}

QString labelKindText(int number)
{
    static const char *const kinds[] = {"D0", "D1", "A0", "A1", "B0", "B1", "C0", "C1", "E0", "E1"};
    // Index number - 6: 6 gives D0 and 15 gives E1.
    return number >= 6 && number <= 15 ? QString::fromLatin1(kinds[number - 6]) : QString::number(number);
}

QList<int> labelsOverwrittenBy(int number, int blocks)
{
    QList<int> out;
    // Rounds up: 97 blocks need 2 areas, so label number + 1 is hit; 96 or fewer blocks need one
    // area, and the list stays empty.
    const int areas = blocks <= 0 ? 0 : (blocks + LabelPictureAreaBlocks - 1) / LabelPictureAreaBlocks;
    for (int k = 1; k < areas; ++k)
        out << number + k;
    return out;
}

QString labelAreaOverflowText(int number, int blocks)
{
    const QList<int> hit = labelsOverwrittenBy(number, blocks);
    if (hit.isEmpty())
        return QString();
    QStringList names;
    for (int n : hit)
        if (n <= 15)
            names << QStringLiteral("the picture of label ") + labelKindText(n);
    // Labels past E1 are not named one by one; a single entry stands for all of them, added when
    // the last label hit is past 15.
    if (hit.last() > 15)
        names << QStringLiteral("the memory after label E1");
    QString list = names.last();
    // Joins the names as "a, b and c"; a single name stands alone.
    if (names.size() > 1)
        list = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
    return QStringLiteral("Label %1 takes %2 picture blocks on this scale, which keeps %3 for each label: it would "
                          "overwrite %4.")
        .arg(labelKindText(number))
        .arg(blocks)
        .arg(LabelPictureAreaBlocks)
        .arg(list);
}

} // namespace tmk
