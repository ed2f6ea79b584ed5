/*
 * Reads and writes the simulated scale's temperature and self-test data straight in its blocks.
 * Counters and their complements go into a given ROM block, received tables are read from the
 * command-14 store by sub-code, and the self-test result is written over RAM block 6.
 */
#include "temperature.h"

namespace scalesim {

namespace {
constexpr int kCommand = 14;
constexpr int kCounterTable = 24, kAdjustment = 25;

// A sub-block counts as received whenever it is anything but 256 FFh bytes, so a record that
// happens to hold exactly that reads as not received.
bool received(const SimScale &scale, int sub) { return scale.block(commandArea(kCommand), sub) != QByteArray(256, char(0xFF)); }
} // namespace

void setTemperatureCounters(SimScale &scale, int block, int c0, int c1, int c2, bool complementOk)
{
    QByteArray b = scale.block(kRom, block);
    const int counters[] = {c0, c1, c2};
    // Counter i goes to byte 127+2i and its complement to 128+2i; for example, i=2 lands at 131
    // and 132, and a counter of 10 is stored as 0Ah followed by F5h.
    for (int i = 0; i < 3; ++i) {
        b[127 + 2 * i] = char(counters[i]);
        b[128 + 2 * i] = char(255 - counters[i]);
    }
    // Flipping bit 0 of byte 128 breaks only the first counter's complement; the other two stay
    // valid.
    if (!complementOk)
        b[128] = char(b[128] ^ 0x01);
    scale.setBlock(kRom, block, b);
}

QByteArray receivedCounterTable(const SimScale &scale)
{
    return received(scale, kCounterTable) ? scale.block(commandArea(kCommand), kCounterTable) : QByteArray();
}

std::optional<QList<int>> receivedAdjustment(const SimScale &scale)
{
    if (!received(scale, kAdjustment))
        return std::nullopt;
    const QByteArray d = scale.block(commandArea(kCommand), kAdjustment);
    QList<int> values;
    // Value i is at 20+i and its complement at 148+i (i=60 gives 80 and 208), and a single
    // mismatch rejects the whole record.
    for (int i = 0; i < 61; ++i) {
        const quint8 v = quint8(d[20 + i]);
        if (quint8(d[148 + i]) != quint8(~v))
            return std::nullopt;
        // The byte is read as signed, so FBh becomes -5.
        values << int(qint8(v));
    }
    return values;
}

void setSelfTestOutcome(SimScale &scale, const SelfTestOutcome &o)
{
    // Packs 0..99 as two BCD digits, so 24 becomes 24h.
    const auto bcd = [](int v) { return char((v / 10) << 4 | (v % 10)); };
    QByteArray b(256, '\0');
    // Bit 0 marks the 5120 type and bit 1 marks a new mainboard.
    b[60] = char((o.type5120 ? 1 : 0) | (o.newMainboard ? 2 : 0));
    // The 16-bit results are stored low byte first.
    b[61] = char(o.rom);
    b[62] = char(o.rom >> 8);
    b[63] = char(o.ram);
    b[64] = char(o.ram >> 8);
    for (int i = 0; i < 6; ++i)
        b[65 + i] = bcd(o.clock[i]);
    b[71] = char(o.ad);
    b[72] = char(o.ad >> 8);
    for (int i = 0; i < 4; ++i) {
        b[73 + i] = bcd(o.flash[i]);
        b[77 + i] = bcd(o.clockTest[i]);
    }
    b[81] = char(o.retryCount);
    b[82] = char(o.retryAddress);
    b[83] = char(o.retryAddress >> 8);
    // The whole block is replaced, so every byte outside 60..83 becomes zero.
    scale.setBlock(kRam, 6, b);
}

} // namespace scalesim
