#include "sim_scale.h"

#include "bus_codec.h"

#include <cstring>

namespace scalesim {

namespace {
quint32 key(int area, int number) { return quint32(area) << 16 | quint16(number); }
}

Reply Reply::data(const Record &request, const QByteArray &data256)
{
    return {Data, bus::makeRecord(request.command, request.address, data256)};
}

bool FaultRule::matches(const Record &r) const
{
    if (block >= 0 && (r.bytes.size() < 5 || (r.data()[0] | (r.data()[1] << 8)) != block))
        return false;
    return (command < 0 || command == r.command) && (sub < 0 || sub == r.address);
}

FaultRule *SimScale::faultFor(const Record &record)
{
    FaultRule *chosen = nullptr;
    for (FaultRule &f : faults) {
        if (!f.matches(record))
            continue;
        ++f.seen;
        if (!chosen && f.due()) {
            ++f.fired;
            chosen = &f;
        }
    }
    return chosen;
}

bool FaultRule::kindFromName(const QString &name, Kind *kind)
{
    static const QHash<QString, Kind> names = {
        {QStringLiteral("refuse"), Refuse},   {QStringLiteral("silence"), Silence},
        {QStringLiteral("drop"), Drop},       {QStringLiteral("delay"), Delay},
        {QStringLiteral("late"), LateDuplicate}, {QStringLiteral("badsum"), BadSum},
        {QStringLiteral("foreign"), Foreign}, {QStringLiteral("short"), Short},
        {QStringLiteral("oversize"), Oversize},
    };
    const auto it = names.find(name.toLower());
    if (it == names.end())
        return false;
    *kind = *it;
    return true;
}

QByteArray SimScale::block(int area, int number) const
{
    return m_memory.value(key(area, number), QByteArray(256, char(0xFF)));
}

void SimScale::setBlock(int area, int number, const QByteArray &bytes)
{
    QByteArray b = bytes.left(256);
    b.append(QByteArray(256 - b.size(), '\0'));
    m_memory.insert(key(area, number), b);
}

void SimScale::clearRange(int area, int first, int last)
{
    if (last - first + 1 > m_memory.size()) {
        // A wide range: walk the blocks held instead.
        m_memory.removeIf([&](const auto &it) {
            const int a = int(it.key() >> 16), n = int(it.key() & 0xFFFF);
            return a == area && n >= first && n <= last;
        });
        return;
    }
    for (int n = first; n <= last; ++n)
        m_memory.remove(key(area, n));
}

int SimScale::blockCount(int area) const
{
    int n = 0;
    for (auto it = m_memory.cbegin(); it != m_memory.cend(); ++it)
        n += int(it.key() >> 16) == area;
    return n;
}

} // namespace scalesim
