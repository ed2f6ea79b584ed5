// The reads a PLU manager makes of one scale: block reads of the PLU table of an unlimited
// scale (memory 80h), of its rebate schedule (82h) and of the date rebate table (83h); the
// PLU-usage and message-usage maps; messages and long-message text blocks by number; and the
// rebate schedule record (14/9), which the scale keeps as its schedule block 254.
#include "plu_store.h"

namespace scalesim {

namespace {

constexpr int kScheduleBlock = 254;
constexpr int kUnlimitedSchedule = 0x82;

int word(const quint8 *d, int at) { return d[at] | d[at + 1] << 8; }

bool unlimited(const SimScale &scale) { return scale.model.plu == ScaleModel::PluUnlimited; }

bool blankMessage(const QByteArray &b)
{
    return b.count(char(0xFF)) == b.size() || (quint8(b[0]) == 0xFF && b.count('\0') == b.size() - 1);
}

// Bit n of a map: bit 7 - n mod 8 of byte n div 8.
void setBit(QByteArray &map, int n)
{
    if (n >= 0 && n / 8 < map.size())
        map[n / 8] = char(quint8(map[n / 8]) | (0x80 >> (n % 8)));
}

// Block `i` of the message-usage map: one bit for each of the messages 2048 i .. 2048 i + 2047.
QByteArray messageMap(SimScale &scale, int i)
{
    QByteArray map(256, '\0');
    for (int k = 0; k < 2048; ++k) {
        const int n = 2048 * i + k;
        bool used = !blankMessage(scale.block(commandArea(98), n));
        if (n < 197)
            used = used || !blankMessage(scale.block(kRom, messageBase(scale) + n));
        if (used)
            setBit(map, k);
    }
    return map;
}

} // namespace

void registerItemdeskCommands(CommandTable &table)
{
    table.add(14, 3, [](SimScale &scale, const Record &r) {
        const int number = word(r.data(), 0);
        const int memory = r.data()[2];
        if (memory == kRom && number == 0xFFF)
            return Reply::data(r, scale.model.identificationBlock());
        if (memory == 0x80)
            return Reply::data(r, scale.state<PluTable>().blocks.value(number, QByteArray(256, char(0xFF))));
        if (memory == 0x83)
            return Reply::data(r, scale.block(commandArea(176), number));
        return Reply::data(r, scale.block(memory, number));
    });
    table.add(14, 9, [](SimScale &scale, const Record &r) {
        scale.setBlock(unlimited(scale) ? kUnlimitedSchedule : kRom, kScheduleBlock, r.bytes.mid(3, 256));
        return Reply::ack();
    });
    // PLU-usage map: one bit a slot (one bit for four slots on a 5120-PLU scale).
    table.add(14, 17, [](SimScale &scale, const Record &r) {
        QByteArray map(256, '\0');
        const QList<QByteArray> held = pluSlots(scale);
        for (int n = 0; n < held.size(); ++n)
            if (!isFreeSlot(held[n]))
                setBit(map, scale.model.plu == ScaleModel::Plu5120 ? n / 4 : n);
        return Reply::data(r, map);
    });
    table.add(14, 18, [](SimScale &scale, const Record &r) { return Reply::data(r, messageMap(scale, r.data()[0])); });
    table.add(120, [](SimScale &scale, const Record &r) { return Reply::data(r, messageMap(scale, r.address)); });
    table.add(114, [](SimScale &scale, const Record &r) { return Reply::data(r, scale.block(commandArea(98), r.address)); });
    table.add(122, [](SimScale &scale, const Record &r) { return Reply::data(r, scale.block(commandArea(121), r.address)); });
}

} // namespace scalesim
