// The scale's PLU table and messages: placing, price records, clears and the read-back.
#include "plu_store.h"

#include "sim_bcd.h"

namespace scalesim {

namespace {

int word(const quint8 *d, int at) { return d[at] | d[at + 1] << 8; }

bool unlimited(const SimScale &scale) { return scale.model.plu == ScaleModel::PluUnlimited; }

int slotCount(const SimScale &scale)
{
    switch (scale.model.plu) {
    case ScaleModel::Plu1024: return 1024;
    case ScaleModel::Plu5120: return 5120;
    default: {
        const auto &blocks = const_cast<SimScale &>(scale).state<PluTable>().blocks;
        return blocks.isEmpty() ? 0 : (blocks.lastKey() + 1) * 4;
    }
    }
}

// Where block b of the PLU table lives: (area, block).
QPair<int, int> tableBlock(const SimScale &scale, int b)
{
    if (scale.model.plu == ScaleModel::Plu5120 && b >= 256)
        return {kRom, kPluBaseExt + b - 256};
    return {kRom, kPluBase + b};
}

QByteArray tableBlockBytes(SimScale &scale, int b)
{
    if (unlimited(scale))
        return scale.state<PluTable>().blocks.value(b, QByteArray(256, char(0xFF)));
    const auto [area, number] = tableBlock(scale, b);
    return scale.block(area, number);
}

void setTableBlock(SimScale &scale, int b, const QByteArray &bytes)
{
    if (unlimited(scale)) {
        scale.state<PluTable>().blocks.insert(b, bytes);
        return;
    }
    const auto [area, number] = tableBlock(scale, b);
    scale.setBlock(area, number, bytes);
}

// The scale places a PLU: over the one of the same LF code, else into the first free slot.
void placePlu(SimScale &scale, const QByteArray &slot)
{
    const QByteArray lf = slot.mid(36, 3);
    const int limit = unlimited(scale) ? slotCount(scale) + 4 : slotCount(scale);
    int free = -1;
    for (int i = 0; i < limit; ++i) {
        const QByteArray block = tableBlockBytes(scale, i / 4);
        const QByteArray held = block.mid((i % 4) * 64, 64);
        if (isFreeSlot(held)) {
            if (free < 0)
                free = i;
            continue;
        }
        if (held.mid(36, 3) == lf) {
            free = i;
            break;
        }
    }
    if (free < 0)
        return;   // the table is full
    QByteArray block = tableBlockBytes(scale, free / 4);
    block.replace((free % 4) * 64, 64, slot);
    setTableBlock(scale, free / 4, block);
}

} // namespace

int messageBase(const SimScale &scale) { return unlimited(scale) ? 816 : 312; }

int nameLength(const ScaleModel &model)
{
    const int n = quint8(model.identificationBlock().at(25));
    return n == 0 || n == 36 ? 36 : 30;
}

bool isFreeSlot(const QByteArray &slot)
{
    return slot.count(char(0xFF)) == slot.size() || slot.count('\0') == slot.size();
}

QByteArray pluTableBlock(SimScale &scale, int b) { return tableBlockBytes(scale, b); }
void setPluTableBlock(SimScale &scale, int b, const QByteArray &bytes) { setTableBlock(scale, b, bytes); }

QList<QByteArray> pluSlots(const SimScale &scale)
{
    QList<QByteArray> out;
    SimScale &s = const_cast<SimScale &>(scale);
    const int n = slotCount(scale);
    for (int b = 0; b * 4 < n; ++b) {
        const QByteArray block = tableBlockBytes(s, b);
        for (int k = 0; k < 4; ++k)
            out << block.mid(k * 64, 64);
    }
    return out;
}

int HeldPlu::packageType() const
{
    if ((packageByte & 0xE0) == 0xA0)
        return 5;
    if (packageByte < 0xE0 && (packageByte & 0xF8) == 0x20)
        return 4;
    return packageByte >> 6;
}

int weightFactor(int weightUnit)
{
    static const int factors[13] = {1, 1, 1, 1, 1000, 10, 1000, 1, 1, 1, 1000, 10, 1000};
    return weightUnit >= 0 && weightUnit < 13 ? factors[weightUnit] : 1;
}

double HeldPlu::fixedWeight() const { return double(fixedCount) / weightFactor(weightUnit); }

double HeldPlu::tare() const { return double(tareCount) / weightFactor(weightUnit); }

HeldPlu decodePluRecord(const QByteArray &slot, int nameBytes, const ReadOptions &options)
{
    QByteArray bytes = slot;
    bytes.resize(64, '\0');
    const quint8 *d = reinterpret_cast<const quint8 *>(bytes.constData());
    HeldPlu p;
    p.nameArea = bytes.left(36);
    p.name = bytes.left(nameBytes);
    // The scale shows a byte from 80h on with the byte after it as one character of its font
    // (A000h, A020h ...): only whole blank characters end the name.
    qsizetype end = 0;
    for (qsizetype i = 0; i < p.name.size();) {
        const quint8 b = quint8(p.name[i]);
        const bool pair = b >= 0x80 && i + 1 < p.name.size();
        i += pair ? 2 : 1;
        if (pair || (b != ' ' && b != 0))
            end = i;
    }
    p.name.truncate(end);
    p.lfCode = readLf(d + 36, options.lfcodeLen);
    p.multiLabel = d[39];
    p.rebateByte = d[40];
    p.dept = bcdByte(d[41]);
    p.barcodeByte = d[42];
    p.unitPrice = fromBcd(d + 43, 8);
    p.weightUnit = d[47] & 0x0F;
    p.pcsType = d[47] >> 4;
    p.shelfWord = quint16(word(d, 48));
    p.message1 = d[50];
    p.message2 = d[51];
    p.fixedCount = fromBcd(d + 52, 6);
    p.packageByte = d[55];
    p.tareBytes = bytes.mid(56, 3);
    p.tareCount = fromBcd(d + 56, 6);
    p.code = bcdDigits(d + 59, 5);
    return p;
}

QList<HeldPlu> heldPlus(const SimScale &scale, const ReadOptions &options)
{
    QList<HeldPlu> plus;
    const int bytes = nameLength(scale.model);
    for (const QByteArray &slot : pluSlots(scale))
        if (!isFreeSlot(slot))
            plus << decodePluRecord(slot, bytes, options);
    return plus;
}

QByteArray decodeMessageBlock(const QByteArray &block)
{
    if (block.count(char(0xFF)) == block.size() || (quint8(block[0]) == 0xFF && block.count('\0') == block.size() - 1))
        return {};
    // The text ends at the first 00h 00h (or a 00h at the end of the block): a single 00h is the
    // low byte of a scale font code (A000h, A800h ...).
    // A text of more than 8 lines keeps the starts of its lines 9..16 in bytes 248..255: its
    // characters stop at byte 247.
    QByteArray text = block.mid(7);
    // Line breaks counted as the text stores them, left to right without overlap (a blank line
    // is FF FF FF FF: two breaks, not three).
    const QByteArray head = block.mid(7, 241);
    int breaks = 0;
    for (qsizetype i = head.indexOf("\xFF\xFF"); i >= 0; i = head.indexOf("\xFF\xFF", i + 2))
        ++breaks;
    if (breaks >= 8)
        text = head;
    for (qsizetype i = text.indexOf('\0'); i >= 0; i = text.indexOf('\0', i + 1))
        if (i + 1 == text.size() || text[i + 1] == '\0') {
            text.truncate(i);
            break;
        }
    text.replace("\xFF\xFF", "\r\n");
    return text;
}

QMap<int, QByteArray> heldMessages(const SimScale &scale)
{
    QMap<int, QByteArray> out;
    SimScale &s = const_cast<SimScale &>(scale);
    for (int i = 0; i < 197; ++i) {
        const QByteArray text = decodeMessageBlock(s.block(kRom, messageBase(scale) + i));
        if (!text.isEmpty())
            out.insert(i, text);
    }
    const int numbered = s.blockCount(commandArea(98));
    for (int i = 0, found = 0; found < numbered && i < 65536; ++i) {
        const QByteArray block = s.block(commandArea(98), i);
        if (block.count(char(0xFF)) == 256)
            continue;
        ++found;
        const quint8 *d = reinterpret_cast<const quint8 *>(block.constData());
        if (d[6] == 1 && word(d, 0) == 0 && word(d, 2) == i + 1) {
            // A long text: its length and first 250 bytes in the first text block.
            int b = word(d, 4);
            const QByteArray first = s.block(commandArea(121), b);
            const int length = word(reinterpret_cast<const quint8 *>(first.constData()), 0);
            QByteArray text = first.mid(6, 250);
            while (text.size() < length)
                text += s.block(commandArea(121), ++b);
            out.insert(i, text.left(length));
            continue;
        }
        const QByteArray text = decodeMessageBlock(block);
        if (!text.isEmpty())
            out.insert(i, text);
    }
    return out;
}

std::array<QByteArray, 3> heldShopTexts(const SimScale &scale)
{
    std::array<QByteArray, 3> out;
    for (int k = 0; k < 3; ++k)
        out[size_t(k)] = decodeMessageBlock(const_cast<SimScale &>(scale).block(kRom, messageBase(scale) + 197 + k));
    return out;
}

QList<QPair<quint16, QByteArray>> heldUserGlyphs(const SimScale &scale)
{
    SimScale &s = const_cast<SimScale &>(scale);
    const bool small = scale.model.plu == ScaleModel::Plu1024;
    const int indexBase = small ? 3039 : 4089, fontBase = small ? 2048 : 3840;
    const int room = small ? 1820 : 512;
    QList<QPair<quint16, QByteArray>> out;
    for (int n = 0; n < room; ++n) {
        const QByteArray index = s.block(kRom, indexBase + 2 * n / 256);
        const quint16 c = quint16(quint8(index[2 * n % 256]) << 8 | quint8(index[2 * n % 256 + 1]));
        if (c == 0 || c == 0xFFFF)
            break;
        const int at = n / 910 * 65536 + n % 910 * 72;
        QByteArray cell;
        for (int o = at; o < at + 72; o += 256 - o % 256)
            cell += s.block(kRom, fontBase + o / 256).mid(o % 256, std::min(256 - o % 256, at + 72 - o));
        out << qMakePair(c, cell);
    }
    return out;
}

void registerPluCommands(CommandTable &table)
{
    // PLU blocks: at the table block of an unlimited scale, at ROM blocks otherwise.
    table.add(1, [](SimScale &scale, const Record &r) {
        if (unlimited(scale))
            setTableBlock(scale, r.address, r.bytes.mid(3, 256));
        else
            scale.setBlock(kRom, r.address, r.bytes.mid(3, 256));
        return Reply::ack();
    });
    // PLUs the scale places itself.
    table.add(11, [](SimScale &scale, const Record &r) {
        for (int k = 0; k < 4; ++k) {
            const QByteArray slot = r.bytes.mid(3 + 64 * k, 64);
            if (!isFreeSlot(slot))
                placePlu(scale, slot);
        }
        return Reply::ack();
    });
    // Prices by LF code: 36 entries of LF code and price.
    table.add(14, 6, [](SimScale &scale, const Record &r) {
        const int n = slotCount(scale);
        for (int e = 0; e < 36; ++e) {
            const QByteArray entry = r.bytes.mid(3 + 7 * e, 7);
            if (entry.count('\0') == 7)
                continue;
            for (int i = 0; i < n; ++i) {
                QByteArray block = tableBlockBytes(scale, i / 4);
                if (isFreeSlot(block.mid((i % 4) * 64, 64)) || block.mid((i % 4) * 64 + 36, 3) != entry.left(3))
                    continue;
                block.replace((i % 4) * 64 + 43, 4, entry.mid(3, 4));
                setTableBlock(scale, i / 4, block);
            }
        }
        return Reply::ack();
    });
    // A message update by number.
    table.add(115, [](SimScale &scale, const Record &r) {
        scale.setBlock(commandArea(98), r.address, r.bytes.mid(3, 256));
        return Reply::ack();
    });
    // Range clears reach the numbered messages and an unlimited scale's PLU table too.
    table.add(14, 4, [](SimScale &scale, const Record &r) {
        const int first = word(r.data(), 0), last = word(r.data(), 2);
        scale.clearRange(r.data()[4], first, last);
        const auto covers = [&](int block) { return first <= block && block <= last; };
        if (r.data()[4] == kRom && covers(messageBase(scale))) {
            scale.clearRange(commandArea(98), 0, 0xFFFF);
            scale.clearRange(commandArea(121), 0, 0xFFFF);
        }
        if (unlimited(scale) && r.data()[4] == kRom && (covers(kPluBase) || covers(kPluBaseExt)))
            scale.state<PluTable>().blocks.clear();
        return Reply::ack();
    });
}

} // namespace scalesim
