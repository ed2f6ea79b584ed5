#include "label_store.h"

#include <algorithm>
#include <tuple>

namespace scalesim {

namespace {

constexpr int kBackgroundBase = 768;

bool newFirmwareKm(const ScaleModel &m)
{
    return m.family == ScaleModel::KM && m.firmwareWord >= 0x1560;
}

// Where the scale keeps a label's format and picture: from the extended commands on a KM scale
// of new firmware, and for the labels above D1 on KT and KM scales; else the plain areas.
bool extendedLabel(const ScaleModel &m, int number)
{
    return newFirmwareKm(m) || (number > 7 && (m.family == ScaleModel::KT || m.family == ScaleModel::KM));
}

int at16(const QByteArray &d, int at)
{
    return at + 1 < d.size() ? quint8(d[at]) | quint8(d[at + 1]) << 8 : 0;
}

int byteAt(const QByteArray &d, int at)
{
    return at < d.size() ? quint8(d[at]) : 0;
}

LabelFormats &formatsOf(const SimScale &scale)
{
    return const_cast<SimScale &>(scale).state<LabelFormats>();
}

// A scale that keeps two labels a block answers a read of an extended format with the pair's
// block: the even label's, its upper half the odd label's first half. Empty when neither came.
QByteArray extendedPairBlock(const SimScale &scale, int number)
{
    const auto &formats = formatsOf(scale).extendedFormats;
    const int even = number & ~1;
    if (!formats.contains(even) && !formats.contains(even + 1))
        return QByteArray();
    QByteArray d = formats.value(even, QByteArray(256, char(0xFF)));
    if (formats.contains(even + 1))
        d.replace(128, 128, formats.value(even + 1).left(128));
    return d;
}

// The format of label `number` as the scale reads it, from the label's first byte on; empty when
// what lies there names another label or nothing came.
QByteArray formatBytes(const SimScale &scale, int number)
{
    const ScaleModel &m = scale.model;
    const bool paired = m.labelMemoryType() != 2;
    QByteArray d;
    if (!paired)
        d = formatsOf(scale).area.value(number);
    else if (extendedLabel(m, number))
        d = extendedPairBlock(scale, number);
    else
        d = scale.block(kRom, kLabelFormatBase + number / 2);
    if (paired && number % 2 == 1)
        d = d.mid(128);
    if (d.isEmpty() || labelNumberOfByte(quint8(d[0])) != number)
        return QByteArray();
    return d;
}

} // namespace

int labelRowBytes(const ScaleModel &model, int width)
{
    // Every family's print buffer takes rows of 72 bytes (576 dots) when identification byte 22
    // says 01h, else rows of 56 bytes (448 dots); a narrower label fills the left of each row.
    (void)width;
    return model.labelFlagA ? 56 : 72;
}

HeldLabel heldLabel(const SimScale &scale, int number)
{
    HeldLabel l;
    const ScaleModel &m = scale.model;
    const bool extended = extendedLabel(m, number);
    const int index = number < 14 ? number - 6 : number - 14;
    // An odd label of a shared block has its first 128 bytes: parts 0..14, no composition.
    const QByteArray d = formatBytes(scale, number);
    if (d.isEmpty())
        return l;
    l.present = true;
    l.number = labelNumberOfByte(quint8(d[0]));
    l.width = at16(d, 1);
    l.height = at16(d, 3);
    for (int i = 0; i < 31; ++i) {
        const int p = 8 + 8 * i;
        l.parts[i] = {byteAt(d, p), at16(d, p + 1), at16(d, p + 3), byteAt(d, p + 5), byteAt(d, p + 6),
                      byteAt(d, p + 7)};
    }
    l.barcode = d.mid(248, 8);
    l.rowBytes = labelRowBytes(m, l.width);
    // The scale reads no further than the label's picture area: 96 blocks, or 256 blocks of
    // the extended commands, whatever size a wrong format block claims.
    const int area = (extended ? 256 : 96) * 256;
    const int size = std::clamp(l.rowBytes * l.height, 0, area);
    const int command = number < 14 ? 0x91 : 0x56;
    const auto blockAt = [&](int e) {
        return extended ? scale.block(commandArea(command), index + 256 * e)
                        : scale.block(kRom, kBackgroundBase + (number - 6) * 96 + e);
    };
    const int pictureBlocks = (size + 255) / 256;
    for (int e = 0; e < pictureBlocks; ++e)
        l.picture += blockAt(e);
    l.picture.truncate(size);
    // The QR settings follow the picture's last block: four blocks, inside the label's area.
    if ((pictureBlocks + 4) * 256 <= area)
        for (int e = pictureBlocks; e < pictureBlocks + 4; ++e)
            l.qrBlock += blockAt(e);
    return l;
}

int labelNumberOfByte(quint8 b)
{
    if (b >= 0xF8)
        return b - 0xF8 + 6;
    if (b <= 1)
        return 14 + b;
    return 0;
}

QByteArray labelFormatHeld(const SimScale &scale, int number)
{
    return formatBytes(scale, number);
}

QByteArray labelRegionBlock(const SimScale &scale, int number, int block)
{
    auto &formats = formatsOf(scale);
    if (block == 0)
        return formats.area.value(number, QByteArray(256, char(0xFF)));
    const auto ext = formats.extended.constFind(number);
    if (ext != formats.extended.constEnd() && ext->contains(block - 1))
        return ext->value(block - 1);
    return scale.block(kRom, kBackgroundBase + (number - 6) * 96 + block - 1);
}

QByteArray labelBlocksHeld(const SimScale &scale, int number, int blocks)
{
    QByteArray out;
    for (int i = 0; i < blocks; ++i)
        out += labelRegionBlock(scale, number, i + 1);
    return out;
}

QByteArray fontRecordsHeld(const SimScale &scale, int id)
{
    QByteArray out;
    for (const QByteArray &b : const_cast<SimScale &>(scale).state<FontRecords>().byId.value(id))
        out += b;
    return out;
}

void registerLabelCommands(CommandTable &table)
{
    // The plain label format block. A scale of memory type 2 files it in its label area by the
    // label number in byte 0 (refusing a block that names none); the others keep the 256 bytes
    // in ROM at the record's address as they came, whichever label they were meant for.
    table.add(9, [](SimScale &scale, const Record &r) {
        const QByteArray d = r.bytes.mid(3, 256);
        if (scale.model.labelMemoryType() != 2) {
            scale.setBlock(kRom, r.address, d);
            return Reply::ack();
        }
        const int number = labelNumberOfByte(quint8(d[0]));
        if (number == 0)
            return Reply::nak();
        scale.state<LabelFormats>().area[number] = d;
        return Reply::ack();
    });
    // Extended format blocks: 90h for labels D0..C1 (index = number - 6), 55h for E0 and E1
    // (index = number - 14); their reads A0h and 57h.
    for (const auto &[write, read, first] : {std::tuple{0x90, 0xA0, 6}, std::tuple{0x55, 0x57, 14}}) {
        table.add(write, [first = first, write = write](SimScale &scale, const Record &r) {
            const QByteArray d = r.bytes.mid(3, 256);
            auto &formats = scale.state<LabelFormats>();
            formats.extendedFormats[first + r.address] = d;
            if (scale.model.labelMemoryType() == 2)
                formats.area[first + r.address] = d;
            return Reply::ack();
        });
        // Memory type 2 answers from the label area; the others with the pair's block.
        table.add(read, [first = first](SimScale &scale, const Record &r) {
            const auto &formats = scale.state<LabelFormats>();
            const int number = first + r.address;
            if (!formats.extendedFormats.contains(number))
                return Reply::nak();
            if (scale.model.labelMemoryType() == 2)
                return Reply::data(r, formats.area.value(number));
            return Reply::data(r, extendedPairBlock(scale, number));
        });
    }
    // Extended picture and QR blocks: 91h and 56h at index + 256 x block; reads A1h and 58h.
    for (const auto &[write, read, first] : {std::tuple{0x91, 0xA1, 6}, std::tuple{0x56, 0x58, 14}}) {
        table.add(write, [first = first, write = write](SimScale &scale, const Record &r) {
            const QByteArray d = r.bytes.mid(3, 256);
            scale.setBlock(commandArea(write), r.address, d);
            scale.state<LabelFormats>().extended[first + (r.address & 0xFF)][r.address >> 8] = d;
            return Reply::ack();
        });
        // Answered from wherever the scale keeps the label's blocks.
        table.add(read, [first = first](SimScale &scale, const Record &r) {
            return Reply::data(r, labelRegionBlock(scale, first + (r.address & 0xFF), (r.address >> 8) + 1));
        });
    }
    // A font record of the label editor: 5Fh, font id, block number (2 bytes), 256 bytes of the
    // file and the 16-bit sum of bytes 0..259; 262 bytes on either link.
    table.add(0x5F, [](SimScale &scale, const Record &r) {
        const QByteArray &b = r.bytes;
        if (b.size() != 262)
            return Reply::nak();
        int sum = 0;
        for (int i = 0; i < 260; ++i)
            sum += quint8(b[i]);
        if ((sum & 0xFFFF) != (quint8(b[260]) | quint8(b[261]) << 8))
            return Reply::nak();
        const int id = quint8(b[1]), block = quint8(b[2]) | quint8(b[3]) << 8;
        scale.state<FontRecords>().byId[id][block] = b.mid(4, 256);
        return Reply::ack();
    });
}

} // namespace scalesim
