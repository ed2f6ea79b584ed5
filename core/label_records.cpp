/*
 * Chooses the command and address of a label's format record and picture blocks on a scale, and
 * merges a label's format into a paired block the scale already holds. extendedLabelFormat decides
 * between the plain and extended commands from the scale family, the firmware and the label
 * number. labelFormatRecord and labelPictureRecord then build the address from the extended index
 * or from the configured bases. The memory type taken from the identification decides whether two
 * labels share one 256-byte format block, and sharedLabelFormat puts the label's half into the
 * block read back, so that the other label survives.
 */
#include "label_records.h"

#include "label_format_block.h"
#include "scale_identification.h"

#include <QString>

namespace tmk {

namespace {

bool isKm(QStringView family) { return family == u"KM"; }
bool below(int number) { return number < kFirstExtendedPair; }

} // namespace

bool extendedLabelFormat(QStringView family, bool oldFirmware, int number)
{
    // Labels from A0 (8) on go extended to KM and KT scales whatever the firmware; D0 and D1 go
    // extended only to a KM scale whose firmware is not old. No case returns true for KN.
    if (number > 7)
        return isKm(family) || family == u"KT";
    return isKm(family) && !oldFirmware;
}

bool extendedLabelPictures(QStringView family, bool oldFirmware, int number)
{
    // Same decision as for the format, so a label's format and its pictures always use the same
    // set of commands.
    return extendedLabelFormat(family, oldFirmware, number);
}

QString extendedLabelOverflowText(int number, int blocks, int qrBlocks)
{
    // Up to 256 blocks fit; 257 or more give the sentence.
    if (blocks <= kExtendedLabelBlocks)
        return QString();
    const QString what = qrBlocks > 0 ? QStringLiteral("%1 blocks (%2 picture blocks and the %3 of its QR block)")
                                            .arg(blocks).arg(blocks - qrBlocks).arg(qrBlocks)
                                      : QStringLiteral("%1 picture blocks").arg(blocks);
    return QStringLiteral("Label %1 takes %2 on this scale, which keeps at most %3 blocks for a label: the blocks "
                          "past the %3th would go over the label's own first blocks.")
        .arg(labelKindText(number), what)
        .arg(kExtendedLabelBlocks);
}

int extendedLabelIndex(int number)
{
    // D0 (6) gets index 0 and C1 (13) index 7; E0 (14) starts again at 0, because E0 and E1 have
    // their own commands.
    return below(number) ? number - 6 : number - kFirstExtendedPair;
}

LabelRecordAddress labelFormatRecord(QStringView family, bool oldFirmware, int number, int labelFormatBase)
{
    if (extendedLabelFormat(family, oldFirmware, number))
        return {quint8(below(number) ? 0x90 : 0x55), quint16(extendedLabelIndex(number))};
    // Two labels share one plain format record: D0 (6) and D1 (7) both go to base + 3.
    return {9, quint16(labelFormatBase + number / 2)};
}

LabelRecordAddress labelPictureRecord(QStringView family, bool oldFirmware, int number, int block, int backgroundBase)
{
    if (extendedLabelPictures(family, oldFirmware, number))
        return {quint8(below(number) ? 0x91 : 0x56), quint16(extendedLabelIndex(number) + block * 256)};
    // 96 blocks per label, counted from D0: block 5 of A0 (8) is at base + 2 × 96 + 5 = base +
    // 197.
    return {0, quint16(backgroundBase + (number - 6) * 96 + block)};
}

LabelRecordAddress labelFormatRead(int number)
{
    return {quint8(below(number) ? 0xA0 : 0x57), quint16(extendedLabelIndex(number))};
}

LabelRecordAddress labelPictureRead(int number, int block)
{
    return {quint8(below(number) ? 0xA1 : 0x58), quint16(extendedLabelIndex(number) + block * 256)};
}

int labelMemoryType(const ScaleIdentity &identity)
{
    // A scale without limit is type 3 when labelMemory3 is set and type 2 otherwise; any other
    // scale takes its PLU type as it stands.
    if (identity.noLimit())
        return identity.labelMemory3 ? 3 : 2;
    return identity.pluType;
}

bool labelFormatsPaired(int memoryType)
{
    return memoryType != 2;
}

int labelFormatOffset(int number, int memoryType)
{
    // For example, D1 (7) on paired memory starts at 128 and D0 (6) at 0; on type 2 every label
    // starts at 0.
    return number % 2 == 1 && labelFormatsPaired(memoryType) ? LabelFormatBlock::Size / 2 : 0;
}

bool labelFormatWrittenOverHeld(quint8 command, int memoryType)
{
    return command == 9 && labelFormatsPaired(memoryType);
}

std::optional<QByteArray> sharedLabelFormat(const QByteArray &own, const QByteArray &held, int number)
{
    constexpr int half = LabelFormatBlock::Size / 2;
    // A held block shorter than 256 bytes gives nothing, so a failed read never leads to a write.
    if (held.size() < LabelFormatBlock::Size)
        return std::nullopt;
    // own is cut or padded with zeros to exactly 256 bytes, so both of its halves are whole.
    QByteArray mine = own.left(LabelFormatBlock::Size);
    mine.append(LabelFormatBlock::Size - mine.size(), '\0');
    QByteArray out = held.left(LabelFormatBlock::Size);
    // An odd label puts its first 128 bytes into the upper half and keeps the even label's lower
    // half as held.
    if (number % 2 == 1) {
        out.replace(half, half, mine.left(half));
        return out;
    }
    // The odd label of the pair names itself in the first byte of the upper half (its number
    // - 14); an even label's own upper half starts with part 15's present flag (0 or 1).
    const int pairByte = quint8(out[half]);
    // For A0 (8), the odd label's byte is (9 - 14) & FFh = FBh.
    const bool oddHeld = pairByte == ((number + 1 - 14) & 0xFF);
    out.replace(0, half, mine.left(half));
    // The even label's own upper half is written only when no odd label was found there; otherwise
    // the held odd label stays.
    if (!oddHeld)
        out.replace(half, half, mine.mid(half));
    return out;
}

} // namespace tmk
