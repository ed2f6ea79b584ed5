// The simulated scale's sales memory, driven by the real transport.
#include "scale_rig.h"
#include "scale_sim/sales_commands.h"
#include "scale_sim/sim_options.h"

#include <QMap>
#include <QSet>

#include <memory>

#include <gtest/gtest.h>

using namespace scalesim;
using namespace testsupport;

namespace {

// Sets only the PLU capacity and the family; every other model choice keeps ScaleModel's default,
// so the sales tests differ in nothing else.
ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Family family)
{
    ScaleModel m;
    m.plu = plu;
    m.family = family;
    return m;
}

// Copies n bytes of the transport's data buffer from offset from, so part of an answer compares
// with a hex literal; from plus n must stay within FData.
QByteArray data(const tmk::TScaleBusComm &comm, int from, int n)
{
    return QByteArray(reinterpret_cast<const char *>(comm.FData.data()) + from, n);
}

} // namespace

TEST(ScaleSimSales, UnlimitedScaleCountsGivesBlocksAndFreesOnlyOnTheEndRecord)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), modelOf(ScaleModel::PluUnlimited, ScaleModel::KM));
    rig.addUdpScale(QStringLiteral("127.0.0.1"), modelOf(ScaleModel::PluUnlimited, ScaleModel::KT));
    const QList<QByteArray> sales = generateSales(3, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    for (int i = 0; i < 2; ++i)
        rig.sim.withScale(i, [&](SimScale &s) { loadSales(s, sales); });
    ASSERT_TRUE(rig.start());
    auto &comm = rig.comm;

    rig.useUdp(0);
    // On the KM scale, bytes 0..3 of the count answer come back as this 5A fill, while bytes 4..7
    // hold the count 3, high byte first.
    comm.FData.fill(0x5A);
    ASSERT_TRUE(comm.ReadRecord(14, 128));
    EXPECT_EQ(data(comm, 0, 8), QByteArray::fromHex("5A5A5A5A00000003"));
    comm.FData.fill(0);
    // Command 136 with address 1 answers with one 128-byte sale, the third of the three loaded, in
    // the first half of the block, and zeros in the second half.
    ASSERT_TRUE(comm.ReadRecord(136, 1));
    EXPECT_EQ(data(comm, 0, 128), sales[2]);
    EXPECT_EQ(data(comm, 128, 128), QByteArray(128, '\0'));
    EXPECT_FALSE(comm.ReadRecord(133, 0)); // not this family's command
    EXPECT_EQ(comm.lastResult(), tmk::rcRefused);
    // Reading leaves all three sales held; only the end record, command 132 sent below, empties
    // the memory.
    EXPECT_EQ(rig.sim.withScale(0, [](SimScale &s) { return heldSales(s).size(); }), 3);
    comm.FData.fill(0);
    ASSERT_TRUE(comm.SendRecord(132, 0));
    EXPECT_EQ(rig.sim.withScale(0, [](SimScale &s) { return heldSales(s).size(); }), 0);

    // The KT scale answers command 133 instead, with a sale in the block's second half, here the
    // second one loaded, and refuses the KM family's 136.
    rig.useUdp(1);
    comm.FData.fill(0);
    EXPECT_TRUE(comm.ReadRecord(133, 0));
    EXPECT_EQ(data(comm, 128, 128), sales[1]);
    EXPECT_FALSE(comm.ReadRecord(136, 0));
}

TEST(ScaleSimSales, RingScaleTellsItsRangesAndFreesUpToTheNamedBlock)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), modelOf(ScaleModel::Plu5120, ScaleModel::KN));
    const QList<QByteArray> sales = generateSales(7, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    // Blocks 5 and 6 hold records 0..3, blocks 1 and 2 the rest (the ring wrapped).
    rig.sim.withScale(0, [&](SimScale &s) { loadSales(s, sales, 5, 2, 1); });
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    auto &comm = rig.comm;
    comm.FData.fill(0);
    // Command 14 address 22 reports the ranges as little-endian words: 5, 6 and then 1, 2, the two
    // runs of blocks the wrapped ring fills.
    ASSERT_TRUE(comm.ReadRecord(14, 22));
    EXPECT_EQ(data(comm, 0, 8), QByteArray::fromHex("0500060001000200"));
    comm.FData.fill(0);
    // Byte 0 names block 2 for the block read; at two sales a block, block 2 holds only the
    // seventh sale, so its first 128 bytes are sales[6].
    comm.FData[0] = 2;
    ASSERT_TRUE(comm.ReadRecord(14, 3));
    EXPECT_EQ(data(comm, 0, 128), sales[6]);
    // The held list starts at the ring's oldest block, so the sales come back in the order they
    // were loaded.
    EXPECT_EQ(rig.sim.withScale(0, [](SimScale &s) { return heldSales(s); }).mid(0, 7), sales);

    comm.FData.fill(0);
    // Command 14 address 23 with block 2 in byte 0 frees up to that block, which here is every
    // held sale; the ranges then read 3, 2, 0, 0.
    comm.FData[0] = 2;
    ASSERT_TRUE(comm.SendRecord(14, 23));
    comm.FData.fill(0);
    ASSERT_TRUE(comm.ReadRecord(14, 22));
    EXPECT_EQ(data(comm, 0, 8), QByteArray::fromHex("0300020000000000"));
    EXPECT_TRUE(rig.sim.withScale(0, [](SimScale &s) { return heldSales(s); }).isEmpty());
}

TEST(ScaleSimSales, SalesFromTheCommandLine)
{
    TempFolder dir;
    const QList<QByteArray> sales = generateSales(2, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    // The file is the two 128-byte records back to back; salesfile= reads them back in that order.
    dir.write(QStringLiteral("sales.bin"), sales[0] + sales[1]);
    SimScale generated, fromFile;
    QString error;
    ASSERT_TRUE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,plu=unlimited,sales=5"), &generated, &error));
    EXPECT_EQ(heldSales(generated).size(), 5);
    ASSERT_TRUE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,plu=1024,salesfile=") + dir.file(QStringLiteral("sales.bin")),
                                       &fromFile, &error));
    EXPECT_EQ(heldSales(fromFile), QList<QByteArray>({sales[0], sales[1]}));
    // A salesfile that cannot be opened fails the whole scale spec.
    EXPECT_FALSE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,salesfile=/no/such/file"), &fromFile, &error));
}

TEST(ScaleSimSales, SalesSpreadOverDaysUpToToday)
{
    // The sale time of a record: month, day, hour, minute and year in BCD at bytes 18..23.
    const auto bcd = [](char b) { return (quint8(b) >> 4) * 10 + (quint8(b) & 0x0F); };
    // Each byte holds two BCD digits, so 0x25 reads as 25; the year is 2000 plus byte 23, month
    // byte 18, day 19, hour 20, minute 21.
    const auto saleTime = [&](const QByteArray &r) {
        return QDateTime(QDate(2000 + bcd(r[23]), bcd(r[18]), bcd(r[19])), QTime(bcd(r[20]), bcd(r[21])));
    };
    SimScale scale;
    QString error;
    ASSERT_TRUE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,plu=unlimited,family=KM,sales=31,salesdays=3"),
                                       &scale, &error))
        << error.toStdString();
    const QList<QByteArray> held = heldSales(scale);
    ASSERT_EQ(held.size(), 31);
    QMap<QDate, int> perDay;
    QSet<QDateTime> times;
    for (const QByteArray &r : held) {
        const QDateTime t = saleTime(r);
        ASSERT_TRUE(t.isValid());
        EXPECT_GE(t.time(), QTime(8, 0));
        ++perDay[t.date()];
        times.insert(t);
    }
    const QDate today = QDate::currentDate();
    EXPECT_EQ(perDay.keys(), QList<QDate>({today.addDays(-2), today.addDays(-1), today}));
    // 31 sales over 3 days is 10 a day with one over, so each of the three days gets at least 10.
    for (int n : perDay)
        EXPECT_GE(n, 10);
    EXPECT_EQ(times.size(), 31) << "every sale at its own minute";
    // The earliest sale falls at 08:00 on the first of the three days, two days before today.
    EXPECT_EQ(saleTime(held.first()), QDateTime(today.addDays(-2), QTime(8, 0)));
    for (const char *bad : {"salesdays=0", "salesdays=x"})
        EXPECT_FALSE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,sales=3,") + QLatin1String(bad), &scale, &error));
}

// A scale started with salesstate= keeps up to which sale an upload freed: started again on the
// same file (a second demo) it holds none of those sales again, only what came after them (a
// new day's sales); a scale without the file holds all its sales every time.
TEST(ScaleSimSales, AScaleStartedAgainHoldsNoSaleAnUploadFreed)
{
    TempFolder dir;
    const QString state = dir.file(QStringLiteral("demo-scale.sales"));
    const QString spec = QStringLiteral("udp=127.0.0.1,plu=unlimited,family=KM,sales=20,salesdays=3,salesstate=") + state;
    // Builds a fresh rig on the same spec each time, so both starts read and write the one state
    // file.
    const auto started = [&] {
        auto rig = std::make_unique<ScaleRig>();
        SimScale s;
        QString error;
        EXPECT_TRUE(SimOptions::parseScale(spec, &s, &error)) << error.toStdString();
        s.udpPort = 0;
        rig->sim.addScale(s);
        EXPECT_TRUE(rig->start());
        rig->useUdp(0);
        return rig;
    };
    // Reads the count answer; the number of held sales is byte 6 (high) and byte 7 (low), so 00 14
    // gives 20.
    const auto count = [](ScaleRig &rig) {
        rig.comm.FData.fill(0);
        EXPECT_TRUE(rig.comm.ReadRecord(14, 128));
        return int(rig.comm.FData[7]) | int(rig.comm.FData[6]) << 8;
    };
    {
        // The braces end the first rig, and its scale, before the state file is checked and the
        // second rig starts on it.
        auto first = started();
        ASSERT_EQ(count(*first), 20);
        first->comm.FData.fill(0);
        ASSERT_TRUE(first->comm.SendRecord(132, 0));   // the upload frees them
        EXPECT_EQ(count(*first), 0);
    }
    EXPECT_TRUE(freedUpTo(state).isValid());
    {
        auto second = started();
        EXPECT_EQ(count(*second), 0);
        EXPECT_EQ(second->sim.withScale(0, [](SimScale &s) { return heldSales(s).size(); }), 0);
    }
    // A sale rung up later than the freed ones (tomorrow's first) is held by the next start.
    const QList<QByteArray> later = generateSales(1, QDateTime(QDate::currentDate().addDays(1), QTime(8, 0)));
    EXPECT_EQ(salesAfter(later, freedUpTo(state)).size(), 1);
    SimScale s;
    QString error;
    // The same twenty sales over three days up to today all lie within what the first upload
    // freed, so salesAfter keeps none of them.
    EXPECT_TRUE(salesAfter(generateSalesOverDays(20, 3, QDate::currentDate()), freedUpTo(state)).isEmpty());
    // Without the file every start holds its sales again.
    ASSERT_TRUE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,plu=unlimited,family=KM,sales=20,salesdays=3"), &s, &error));
    EXPECT_EQ(heldSales(s).size(), 20);
    // salesstate= is refused on this plu=1024 spec, though the unlimited KM spec above took it.
    EXPECT_FALSE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,plu=1024,sales=2,salesstate=") + state, &s, &error));
}
