// The reads a PLU manager makes of one scale: block reads of the PLU table of an unlimited
// scale (memory 80h), of its rebate schedule (82h) and of the date rebate table (83h); the
// PLU-usage and message-usage maps; messages and long-message text blocks by number; and the
// rebate schedule record (14/9), which the scale keeps as its schedule block 254; and the
// side tables: departments (92 down, 93 up), GST rates and package types (208 with a sub-code).
#include "plu_store.h"
#include "sim_bcd.h"

#include <QMap>

namespace scalesim {

namespace {

constexpr int kScheduleBlock = 254;
constexpr int kUnlimitedSchedule = 0x82;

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

struct Department {
    quint8 flags = 0;   // 10h id printed, 01h name printed
    int id = 0;
    QByteArray name;    // 14 bytes
    int cgst = 0, sgst = 0;   // x 100
};

struct SideTables {
    QMap<int, Department> departments;   // by id
    QByteArray packages = QByteArray(70, '\0');
};

// The departments of a download replace the scale's list when its first block comes.
void takeDepartments(SimScale &scale, const Record &r)
{
    SideTables &t = scale.state<SideTables>();
    if ((r.address >> 8) == 0)
        t.departments.clear();
    for (int i = 0; i < 15; ++i) {
        const quint8 *e = r.data() + 16 * i;
        if (e[1] == 0)
            continue;
        Department d;
        d.flags = e[0];
        d.id = e[1];
        d.name = QByteArray(reinterpret_cast<const char *>(e) + 2, 14);
        t.departments.insert(d.id, d);
    }
}

QByteArray departmentAnswer(SimScale &scale, int index)
{
    const QList<Department> all = scale.state<SideTables>().departments.values();
    QByteArray d(256, '\0');
    const int blocks = int((all.size() + 14) / 15);
    d[1] = char(blocks);
    const QList<Department> part = all.mid(index * 15, 15);
    d[2] = char(part.size());
    for (int i = 0; i < part.size(); ++i) {
        d[3 + 16 * i] = char(((part[i].flags & 0x10) ? 0x10 : 0) | (part[i].flags & 1));
        d[3 + 16 * i + 1] = char(part[i].id);
        d.replace(3 + 16 * i + 2, 14, part[i].name.leftJustified(14, '\0', true));
    }
    return d;
}

// Command 208: data byte 0 is the sub-code (record byte 3); the record's bytes from 4 follow.
Reply sideTable208(SimScale &scale, const Record &r)
{
    SideTables &t = scale.state<SideTables>();
    const quint8 *d = r.data();
    QByteArray out(256, '\0');
    out[0] = char(d[0]);
    switch (d[0]) {
    case 1:   // GST rates: byte 4 block, 5 count, 50 entries of 5 bytes from byte 6
        for (int i = 0; i < 50; ++i) {
            const quint8 *e = d + 3 + 5 * i;
            const int id = bcdByte(e[0]);
            if (id == 0 || !t.departments.contains(id))
                continue;
            t.departments[id].cgst = bcdByte(e[1]) * 100 + bcdByte(e[2]);
            t.departments[id].sgst = bcdByte(e[3]) * 100 + bcdByte(e[4]);
        }
        return Reply::ack();
    case 2: {   // GST read of block d[1]: byte 5 block count, 6 entries, entries from 7
        const QList<Department> all = t.departments.values();
        const int index = d[1];
        const QList<Department> part = all.mid(index * 50, 50);
        out[1] = char(index);
        out[2] = char((all.size() + 49) / 50);
        out[3] = char(part.size());
        for (int i = 0; i < part.size(); ++i) {
            char *e = out.data() + 4 + 5 * i;
            e[0] = char((part[i].id / 10) << 4 | part[i].id % 10);
            const int c = part[i].cgst, s = part[i].sgst;
            e[1] = char((c / 1000 % 10) << 4 | c / 100 % 10);
            e[2] = char((c / 10 % 10) << 4 | c % 10);
            e[3] = char((s / 1000 % 10) << 4 | s / 100 % 10);
            e[4] = char((s / 10 % 10) << 4 | s % 10);
        }
        return Reply::data(r, out);
    }
    case 4:
        t.packages = QByteArray(reinterpret_cast<const char *>(d) + 1, 70);
        return Reply::ack();
    case 5:
        out.replace(1, 70, t.packages);
        return Reply::data(r, out);
    default: return Reply::nak();
    }
}

// Nutrition: the nutrient names and units, and the values of each PLU by its 3 LF code bytes.
struct Nutrition {
    QList<QPair<QByteArray, int>> nutrients;
    QMap<QByteArray, QByteArray> values;
};

QByteArray trimmedName(QByteArray n)
{
    if (const qsizetype nul = n.indexOf('\0'); nul >= 0)
        n.truncate(nul);
    return n.trimmed();
}

} // namespace

QList<HeldNutrition> heldNutrition(SimScale &scale)
{
    QList<HeldNutrition> out;
    const Nutrition &n = scale.state<Nutrition>();
    for (auto it = n.values.begin(); it != n.values.end(); ++it) {
        const quint8 *d = reinterpret_cast<const quint8 *>(it.value().constData());
        HeldNutrition h;
        h.lfBytes = it.key().toHex();
        h.name = trimmedName(it.value().mid(4, 12));
        for (int j = 0; j < 12; ++j) {
            h.nrv << (d[16 + 2 * j] | d[17 + 2 * j] << 8);
            h.content << (d[40 + 2 * j] | d[41 + 2 * j] << 8);
        }
        out << h;
    }
    return out;
}

QList<QPair<QByteArray, int>> heldNutrients(SimScale &scale) { return scale.state<Nutrition>().nutrients; }

// The side tables a scale holds, for tests: (flags, id, name, cgst x 100, sgst x 100).
QList<std::tuple<int, int, QByteArray, int, int>> heldDepartments(SimScale &scale)
{
    QList<std::tuple<int, int, QByteArray, int, int>> out;
    for (const Department &d : scale.state<SideTables>().departments) {
        QByteArray name = d.name;
        if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
            name.truncate(nul);
        out << std::make_tuple(int(d.flags), d.id, name, d.cgst, d.sgst);
    }
    return out;
}

QByteArray heldPackageTypes(SimScale &scale) { return scale.state<SideTables>().packages; }

std::optional<QByteArray> itemdeskMemoryBlock(SimScale &scale, int memory, int number)
{
    // 80h: the PLU table as the PLU manager reads it back; 83h: the area of command 176.
    if (memory == 0x80)
        return scale.state<PluTable>().blocks.value(number, QByteArray(256, char(0xFF)));
    if (memory == 0x83)
        return scale.block(commandArea(176), number);
    return std::nullopt;
}

void registerItemdeskCommands(CommandTable &table)
{
    table.add(92, [](SimScale &scale, const Record &r) {
        takeDepartments(scale, r);
        return Reply::ack();
    });
    table.add(93, [](SimScale &scale, const Record &r) { return Reply::data(r, departmentAnswer(scale, r.address >> 8)); });
    table.add(208, [](SimScale &scale, const Record &r) { return sideTable208(scale, r); });
    table.add(89, [](SimScale &scale, const Record &r) {
        Nutrition &n = scale.state<Nutrition>();
        n.nutrients.clear();
        for (int i = 0; i < 12; ++i) {
            const QByteArray e = r.bytes.mid(3 + 16 * i, 16);
            n.nutrients << qMakePair(trimmedName(e.mid(1, 14)), int(quint8(e[15])));
        }
        return Reply::ack();
    });
    table.add(128, [](SimScale &scale, const Record &) {
        scale.state<Nutrition>().values.clear();
        return Reply::ack();
    });
    table.add(129, [](SimScale &scale, const Record &r) {
        for (int k = 0; k < 4; ++k) {
            const QByteArray slot = r.bytes.mid(3 + 64 * k, 64);
            if (slot.count('\0') == 64)
                continue;
            scale.state<Nutrition>().values.insert(slot.left(3), slot);
        }
        return Reply::ack();
    });
    table.add(14, 9, [](SimScale &scale, const Record &r) {
        scale.setBlock(unlimited(scale) ? kUnlimitedSchedule : kRom, kScheduleBlock, r.bytes.mid(3, 256));
        return Reply::ack();
    });
    // PLU-usage map: one bit a slot (one bit for four slots on a 5120-PLU scale).
    table.add(14, 17, [](SimScale &scale, const Record &r) {
        if (!scale.model.usageMaps)
            return Reply::ack();
        QByteArray map(256, '\0');
        const QList<QByteArray> held = pluSlots(scale);
        for (int n = 0; n < held.size(); ++n)
            if (!isFreeSlot(held[n]))
                setBit(map, scale.model.plu == ScaleModel::Plu5120 ? n / 4 : n);
        return Reply::data(r, map);
    });
    table.add(14, 18, [](SimScale &scale, const Record &r) {
        return scale.model.usageMaps ? Reply::data(r, messageMap(scale, r.data()[0])) : Reply::ack();
    });
    table.add(120, [](SimScale &scale, const Record &r) {
        return scale.model.usageMaps ? Reply::data(r, messageMap(scale, r.address)) : Reply::ack();
    });
    table.add(114, [](SimScale &scale, const Record &r) { return Reply::data(r, scale.block(commandArea(98), r.address)); });
    table.add(122, [](SimScale &scale, const Record &r) { return Reply::data(r, scale.block(commandArea(121), r.address)); });
}

} // namespace scalesim
