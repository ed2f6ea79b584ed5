/*
 * Writes the simulated scale's security log block FCh of its ROM. setSecurityLog packs the newest
 * 25 entries as BCD date and time plus one group/action byte each. setSecurityLogCountByte stores
 * only a raw count byte. Both replace the whole block through setBlock.
 */
#include "security_log.h"

namespace scalesim {

namespace {

char bcd(int v) { return char(((v / 10) % 10) << 4 | (v % 10)); }

} // namespace

void setSecurityLog(SimScale &scale, const QList<SecurityLogEntry> &all)
{
    const QList<SecurityLogEntry> entries = all.mid(std::max<qsizetype>(0, all.size() - 25));
    QByteArray block(256, '\0');
    const int n = int(entries.size());
    block[103] = char(0xA0 + n);
    // Entries sit right before byte 254. With n = 25 the first starts at 254 - 150 = 104, just
    // after the count byte.
    int at = 254 - 6 * n;
    for (const SecurityLogEntry &e : entries) {
        block[at++] = bcd(e.year);
        block[at++] = bcd(e.month);
        block[at++] = bcd(e.day);
        block[at++] = bcd(e.hour);
        block[at++] = bcd(e.minute);
        block[at++] = char((e.group & 0x0F) << 4 | (e.action & 0x0F));
    }
    scale.setBlock(kRom, kSecurityLogBlock, block);
}

void setSecurityLogCountByte(SimScale &scale, quint8 countByte)
{
    QByteArray block(256, char(0x55));
    block[103] = char(countByte);
    scale.setBlock(kRom, kSecurityLogBlock, block);
}

} // namespace scalesim
