/*
 * Keeps the scale's function block and clock. Writes by command 14 or 84 at sub-code 20 are
 * checked and stored whole. Command 108 returns the stored block with its first five bytes
 * replaced by the current local time in BCD. stateOf seeds the block with factory values the first
 * time it is reached, so a read before any write returns those. decodeFunctionBlock pulls a few
 * fields out for tests.
 */
#include "function_commands.h"
#include "sim_bcd.h"

namespace scalesim {

namespace {

FunctionState &stateOf(SimScale &scale)
{
    FunctionState &s = scale.state<FunctionState>();
    // An empty block means none was ever set, so the factory block fills it only once.
    if (s.block.isEmpty())
        s.block = factoryFunctionBlock();
    return s;
}

} // namespace

QByteArray factoryFunctionBlock()
{
    QByteArray b(256, '\0');
    const std::pair<int, int> values[] = {
        {5, 5}, {6, 3}, {9, 9}, {10, 6}, {13, 1}, {14, 1}, {15, 0x7F}, {16, 0x3F}, {17, 2}, {18, 0x06}, {19, 0x00},
        {25, 2}, {27, 0x62}, {28, 0x84}, {29, 0x62}, {30, 0x84}, {31, 0x62}, {32, 0x84}, {33, 0x62}, {34, 0x84},
        {36, 5}, {42, 0x62}, {43, 0x84}, {55, 0x62}, {56, 0x84}, {65, 0x56}, {67, 192}, {68, 168}, {69, 2},
        {70, 87}, {73, 1}, {90, 1}, {96, 1}, {97, 0xAA}, {98, 1}, {99, 1}, {100, 4}, {101, 1},
    };
    for (const auto &[at, v] : values)
        b[at] = char(v);
    return b;
}

FunctionValues decodeFunctionBlock(const QByteArray &block)
{
    const auto *d = reinterpret_cast<const quint8 *>(block.constData());
    FunctionValues v;
    v.labelType = d[10];
    // Byte 16 is shifted by 7, not 8, so byte 15 gives units 0..6 and byte 16's low six bits give
    // units 7..12; e.g. the factory 7Fh, 3Fh gives 1FFFh.
    v.weightUnits = d[15] | (d[16] & 0x3F) << 7;
    // Each decoded byte is zero-padded to two digits, so a value under 10 still takes two
    // characters.
    v.systemPin = QStringLiteral("%1%2").arg(bcdByte(d[27]), 2, 10, QLatin1Char('0')).arg(bcdByte(d[28]), 2, 10, QLatin1Char('0'));
    v.serverIp = QStringLiteral("%1.%2.%3.%4").arg(d[67]).arg(d[68]).arg(d[69]).arg(d[70]);
    v.barcode = block.mid(75, 6);
    return v;
}

void registerFunctionCommands(CommandTable &table)
{
    for (int command : {14, 84}) {
        table.add(command, 20, [command](SimScale &scale, const Record &r) {
            const quint8 *d = r.data();
            const int day = bcdByte(d[0]), month = bcdByte(d[1]), year = bcdByte(d[2]);
            const int hour = bcdByte(d[3]), minute = bcdByte(d[4]);
            // The year is 2000 plus the decoded pair; QDate and QTime reject impossible values
            // such as day 31 of month 2 or hour 24.
            const QDate date(2000 + year, month, day);
            const QTime time(hour, minute);
            // Besides the clock, fixed bytes 65 and 96 must hold 56h and 1; any failure refuses
            // the whole block.
            if (year < 0 || !date.isValid() || !time.isValid() || d[65] != 0x56 || d[96] != 1)
                return Reply::nak();
            FunctionState &s = stateOf(scale);
            // All 256 data bytes are kept, clock bytes included, though a read replaces those with
            // the current time.
            s.block = r.bytes.mid(3, 256);
            s.clock = QDateTime(date, time);
            s.factoryForm = command == 84;
            ++s.writes;
            return Reply::ack();
        });
    }
    // The request holds 6Ch 00h 00h in its first data bytes.
    table.add(108, [](SimScale &scale, const Record &r) {
        // Only data byte 0 is checked; the two bytes after it are not.
        if (r.address != 0 || r.data()[0] != 0x6C)
            return Reply::nak();
        FunctionState &s = stateOf(scale);
        // Works on a copy, so stamping the time leaves the stored block as it was written.
        QByteArray block = s.block;
        const QDateTime now = QDateTime::currentDateTime();
        block[0] = char(toBcdByte(now.date().day()));
        block[1] = char(toBcdByte(now.date().month()));
        block[2] = char(toBcdByte(now.date().year() % 100));
        block[3] = char(toBcdByte(now.time().hour()));
        block[4] = char(toBcdByte(now.time().minute()));
        return Reply::data(r, block);
    });
}

} // namespace scalesim
