/*
 * Builds 128-byte sale records and test sets of them, keeps the time of the newest freed sale in a
 * one-line file, and models the scale's sales memory. On unlimited scales that memory is the list
 * in SalesState; on the others it is a ring of 256-byte ROM blocks, two records each, whose ranges
 * are also in SalesState. loadSales and appendSales fill it and heldSales reads it back. The
 * registered commands answer the PC's count, block-read, range and end records against that same
 * state.
 */
#include "sales_commands.h"

#include "plu_store.h"
#include "sim_bcd.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace scalesim {

namespace {

// Two data bytes starting at `at`, low byte first.
int word(const Record &r, int at) { return r.data()[at] | r.data()[at + 1] << 8; }

// Writes month, day, hour and minute to bytes 0..3 and year - 2000 to byte 5, all BCD; seconds are
// dropped and byte 4 is not touched.
void putTime(quint8 *p, const QDateTime &t)
{
    // An invalid time leaves all six bytes as they were, which is zero in a fresh record.
    if (!t.isValid())
        return;
    p[0] = toBcdByte(t.date().month());
    p[1] = toBcdByte(t.date().day());
    p[2] = toBcdByte(t.time().hour());
    p[3] = toBcdByte(t.time().minute());
    p[5] = toBcdByte(t.date().year() - 2000);
}

// Every model except the unlimited one keeps its sales in the ROM ring.
bool isRing(const SimScale &scale) { return scale.model.plu != ScaleModel::PluUnlimited; }

// A range whose end lies below its start counts as empty, e.g. the default 1..0 gives 0.
int rangeCount(int start, int end) { return qMax(0, end - start + 1); }

} // namespace

// Layout: user 0..2, LF code 3..5, unit price 6..9, total 10..14, clerk and unit 15, weight count
// 16..17, sale time 18..23, rebate 24, online time 25..30, quantity 31, name 32..67; the rest
// stays zero.
QByteArray encodeSaleRecord(const SaleSpec &s)
{
    QByteArray out(128, '\0');
    auto *p = reinterpret_cast<quint8 *>(out.data());
    toBcd(s.user, 6, p);
    writeLf(s.lfCode, 6, p + 3);
    toBcd(s.unitPrice, 8, p + 6);
    toBcd(s.totalPrice, 10, p + 10);
    // Each value is cut to 4 bits, so a clerk of 16 reads back as 0.
    p[15] = quint8((s.clerk & 0x0F) << 4 | (s.weightUnit & 0x0F));
    // High byte first; only the low 16 bits of the count are kept.
    p[16] = quint8(s.weightCount >> 8);
    p[17] = quint8(s.weightCount);
    putTime(p + 18, s.saleTime);
    p[24] = quint8(s.rebate);
    putTime(p + 25, s.onlineTime);
    p[31] = quint8(s.quantity);
    std::memcpy(p + 32, s.name.constData(), size_t(qMin<qsizetype>(s.name.size(), 36)));
    return out;
}

QList<QByteArray> generateSales(int count, const QDateTime &start)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        SaleSpec s;
        s.user = 1 + i % 7;
        s.lfCode = 100000 + i;
        s.unitPrice = 100 + i;
        s.weightCount = 250 + i % 1000;
        // Truncated, e.g. i = 0: 100 * 250 / 1000 = 25.
        s.totalPrice = s.unitPrice * s.weightCount / 1000;
        s.clerk = i % 3;
        s.saleTime = start.addSecs(60 * i);
        s.onlineTime = s.saleTime;
        s.name = "Item " + QByteArray::number(i);
        out << encodeSaleRecord(s);
    }
    return out;
}

QList<QByteArray> generateSalesOverDays(int count, int days, const QDate &lastDay)
{
    QList<QByteArray> out;
    // At least one day; with count 0 the loop never runs, so neither division can be by zero.
    days = std::max(days, 1);
    for (int i = 0; i < count; ++i) {
        // Spreads the sales over the days, e.g. count 10, days 3: i 0..3 fall on day 0, 4..6 on
        // day 1 and 7..9 on day 2.
        const int day = int(qint64(i) * days / count);   // 0 = the earliest day
        // Index of that day's first sale, rounded up: ceil(day * count / days), i.e. 4 for day 1
        // and 7 for day 2 in that example, so i - first counts from 0 on each day.
        const int first = int((qint64(day) * count + days - 1) / days);
        const int item = i % 12;
        SaleSpec s;
        s.user = 1 + item % 7;
        s.lfCode = 100000 + item;
        s.unitPrice = 199 + 50 * item;
        s.weightCount = 150 + (i * 37) % 900;
        s.totalPrice = s.unitPrice * s.weightCount / 1000;
        s.clerk = i % 3;
        // Day days - 1 is lastDay itself; sale n of a day falls at 08:00 plus 7n minutes.
        s.saleTime = QDateTime(lastDay.addDays(day - (days - 1)), QTime(8, 0)).addSecs(7 * 60 * (i - first));
        s.onlineTime = s.saleTime;
        s.name = "Item " + QByteArray::number(item);
        out << encodeSaleRecord(s);
    }
    return out;
}

QDateTime saleTimeOf(const QByteArray &record)
{
    // The sale time occupies bytes 18..23, so a shorter record has none.
    if (record.size() < 24)
        return {};
    const auto *p = reinterpret_cast<const quint8 *>(record.constData()) + 18;
    const QDate date(2000 + bcdByte(p[5]), bcdByte(p[0]), bcdByte(p[1]));
    const QTime time(bcdByte(p[2]), bcdByte(p[3]));
    // A date or time that Qt rejects, such as month 0 in a zeroed time field, yields an invalid
    // QDateTime.
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

namespace {
// Minute precision, the same as the records' own times.
const char kFreedFormat[] = "yyyy-MM-dd HH:mm";
}

QDateTime freedUpTo(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only the first line matters; anything other than "freed " plus a parsable time gives an
    // invalid result.
    const QByteArray line = f.read(64).trimmed();
    const QByteArray prefix = "freed ";
    if (!line.startsWith(prefix))
        return {};
    return QDateTime::fromString(QString::fromLatin1(line.mid(prefix.size())), QLatin1String(kFreedFormat));
}

bool keepFreedUpTo(const QString &file, const QDateTime &time)
{
    // QSaveFile writes a temporary file that commit() puts in place, so a failed write leaves the
    // old file.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("freed " + time.toString(QLatin1String(kFreedFormat)).toLatin1() + "\n");
    return f.commit();
}

QList<QByteArray> salesAfter(const QList<QByteArray> &records, const QDateTime &freed)
{
    if (!freed.isValid())
        return records;
    QList<QByteArray> out;
    for (const QByteArray &r : records) {
        const QDateTime t = saleTimeOf(r);
        // Only strictly later sales are kept, so a sale at exactly the freed minute is dropped;
        // undated records always stay.
        if (!t.isValid() || t > freed)
            out << r;
    }
    return out;
}

// A weight count of 1000 makes the total equal the unit price; user, clerk and weight unit stay at
// the SaleSpec defaults.
QList<QByteArray> sellHeldPlus(const SimScale &scale, const QDateTime &start)
{
    QList<QByteArray> out;
    for (const HeldPlu &p : heldPlus(scale)) {
        SaleSpec s;
        s.lfCode = p.lfCode;
        s.unitPrice = p.unitPrice;
        s.weightCount = 1000;
        s.totalPrice = p.unitPrice;
        // The list's size is the index of this sale, so the sales are a minute apart.
        s.saleTime = start.addSecs(60 * out.size());
        s.onlineTime = s.saleTime;
        s.name = p.name;
        out << encodeSaleRecord(s);
    }
    return out;
}

void loadSales(SimScale &scale, const QList<QByteArray> &records, int firstBlock, int firstRangeBlocks, int secondBlock)
{
    SalesState &st = scale.state<SalesState>();
    if (!isRing(scale)) {
        st.records = records;
        return;
    }
    // Two records a block, rounded up: 5 records take 3 blocks, and the last has an empty half.
    const int blocks = int((records.size() + 1) / 2);
    // The split happens only when both a first-range length and a second block above 0 are given.
    // Example: 5 records, firstBlock 100, firstRangeBlocks 2, secondBlock 10 give ranges 100..101
    // and 10..10.
    const int first = firstRangeBlocks < 0 || secondBlock <= 0 ? blocks : qMin(firstRangeBlocks, blocks);
    for (int b = 0; b < blocks; ++b) {
        // value() past the end gives an empty array, and resize pads the block with zeros.
        QByteArray block = records.value(2 * b) + records.value(2 * b + 1);
        block.resize(256, '\0');
        scale.setBlock(kRom, b < first ? firstBlock + b : secondBlock + b - first, block);
    }
    st.start1 = firstBlock;
    // With no records this is firstBlock - 1, an empty range.
    st.end1 = firstBlock + first - 1;
    st.start2 = blocks > first ? secondBlock : 0;
    st.end2 = blocks > first ? secondBlock + blocks - first - 1 : 0;
    st.lastHalfEmpty = records.size() % 2 != 0;
}

void appendSales(SimScale &scale, const QList<QByteArray> &records)
{
    SalesState &st = scale.state<SalesState>();
    if (!isRing(scale)) {
        st.records += records;
        return;
    }
    // The last filled range grows; `end` is a reference, so the loop below moves st.end1 or
    // st.end2 itself.
    int &end = st.start2 > 0 ? st.end2 : st.end1;
    const int start = st.start2 > 0 ? st.start2 : st.start1;
    qsizetype next = 0;
    // The half is filled only when the range has a block; its first record goes into bytes
    // 128..255.
    if (st.lastHalfEmpty && end >= start && !records.isEmpty()) {
        QByteArray block = scale.block(kRom, end);
        block.replace(128, 128, records.first());
        scale.setBlock(kRom, end, block);
        st.lastHalfEmpty = false;
        next = 1;
    }
    // Example: a half-empty last block and 4 records: record 0 fills the half, records 1 and 2
    // take end + 1, record 3 takes end + 2 alone, and the flag is set again.
    for (qsizetype i = next; i < records.size(); i += 2) {
        QByteArray block = records.value(i) + records.value(i + 1);
        block.resize(256, '\0');
        scale.setBlock(kRom, ++end, block);
        st.lastHalfEmpty = i + 1 >= records.size();
    }
}

QList<QByteArray> heldSales(SimScale &scale)
{
    SalesState &st = scale.state<SalesState>();
    if (!isRing(scale))
        return st.records;
    QList<QByteArray> out;
    // Splits each block into its two records, so a half-empty last block adds 128 zero bytes as
    // its second record.
    const auto take = [&](int start, int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray block = scale.block(kRom, start + i);
            out << block.left(128) << block.mid(128);
        }
    };
    take(st.start1, rangeCount(st.start1, st.end1));
    if (st.start2 > 0)
        take(st.start2, rangeCount(st.start2, st.end2));
    return out;
}

void registerSalesCommands(CommandTable &table)
{
    // The count of sale records in data bytes 4..7, high byte first; the other bytes as sent.
    table.add(14, 128, [](SimScale &scale, const Record &r) {
        // Replies with the request's own 256 data bytes and the count patched in. The count is
        // that of the list, which loadSales fills only on unlimited scales.
        QByteArray d(reinterpret_cast<const char *>(r.data()), 256);
        const quint32 n = quint32(scale.state<SalesState>().records.size());
        d[4] = char(n >> 24);
        d[5] = char(n >> 16);
        d[6] = char(n >> 8);
        d[7] = char(n);
        return Reply::data(r, d);
    });
    // Block b: records 2b and 2b + 1. The KT family reads with 133, the others with 136.
    for (int command : {133, 136}) {
        table.add(command, [command](SimScale &scale, const Record &r) {
            const bool kt = scale.model.family == ScaleModel::KT;
            // NAK on ring scales, and when the command does not match the family: KT takes only
            // 133, every other family only 136.
            if (isRing(scale) || (command == 133) != kt)
                return Reply::nak();
            const QList<QByteArray> &records = scale.state<SalesState>().records;
            // The record address is the block number; a block past the list comes back as zeros.
            QByteArray d = records.value(2 * r.address) + records.value(2 * r.address + 1);
            d.resize(256, '\0');
            return Reply::data(r, d);
        });
    }
    // End of the upload: the records are freed.
    table.add(132, [](SimScale &scale, const Record &) {
        SalesState &st = scale.state<SalesState>();
        if (!st.freedFile.isEmpty()) {
            // Keeps the newer of the stored time and the newest held sale, so the stored time
            // never moves back.
            QDateTime newest = freedUpTo(st.freedFile);
            for (const QByteArray &r : std::as_const(st.records))
                if (const QDateTime t = saleTimeOf(r); t.isValid() && (!newest.isValid() || t > newest))
                    newest = t;
            if (newest.isValid())
                keepFreedUpTo(st.freedFile, newest);
        }
        // Only the list is cleared; ring pointers are not touched.
        st.records.clear();
        ++st.endRecords;
        return Reply::ack();
    });
    // The ring's pointers: start and end of both ranges, low byte first.
    table.add(14, 22, [](SimScale &scale, const Record &r) {
        const SalesState &st = scale.state<SalesState>();
        QByteArray d(256, '\0');
        const int words[4] = {st.start1, st.end1, st.start2, st.end2};
        for (int i = 0; i < 4; ++i) {
            // Each pointer is written as a 16-bit word.
            d[2 * i] = char(words[i]);
            d[2 * i + 1] = char(words[i] >> 8);
        }
        return Reply::data(r, d);
    });
    // The last block read: the ring is freed up to it (the first range whole when it lies in the
    // second). A sale rung up afterwards starts a block of its own.
    table.add(14, 23, [](SimScale &scale, const Record &r) {
        SalesState &st = scale.state<SalesState>();
        const int last = word(r, 0);
        // Taken before the pointers move, because clearing the second range would change which end
        // is the last.
        const bool lastBlock = last == (st.start2 > 0 ? st.end2 : st.end1);
        // Example: ranges 100..120 and 10..15, last 12: the first range is gone and 13..15 becomes
        // the first range. A block outside both ranges moves no pointer.
        if (st.start2 > 0 && last >= st.start2 && last <= st.end2) {
            st.start1 = last + 1;
            st.end1 = st.end2;
            st.start2 = st.end2 = 0;
        } else if (last >= st.start1 && last <= st.end1) {
            // When last is end1, start1 passes end1 and the range is empty.
            st.start1 = last + 1;
        }
        if (lastBlock)
            st.lastHalfEmpty = false;
        ++st.endRecords;
        return Reply::ack();
    });
}

} // namespace scalesim
