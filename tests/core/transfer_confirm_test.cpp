// Confirmed transfers against a simulated scale over UDP: what is sent counts only when it reads
// back as sent, and what is read counts only when no stray answer came around it.
#include "core/scale_bus_comm.h"
#include "core/scale_record.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "scale_rig.h"
#include "scale_sim/plu_store.h"
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>

using namespace tmk;
using namespace testsupport;
using scalesim::FaultRule;

namespace {

FaultRule fault(FaultRule::Kind kind, int command, int sub, int skip, int ms = 0, int count = 1)
{
    FaultRule f;
    f.kind = kind;
    f.command = command;
    f.sub = sub;
    f.skip = skip;
    f.count = count;
    f.ms = ms;
    return f;
}

// A record of `command` at `address` whose data bytes tell it apart from every other.
std::vector<quint8> record(quint8 command, quint16 address, quint8 seed)
{
    std::vector<quint8> r(wire::kRecordSize);
    quint8 data[wire::kDataSize];
    for (int i = 0; i < wire::kDataSize; ++i)
        data[i] = quint8(seed * 31 + i);
    wire::BuildRecord(r.data(), command, address, data);
    return r;
}

QByteArray romBlock(ScaleRig &rig, int block)
{
    return rig.sim.withScale(0, [&](scalesim::SimScale &s) { return s.block(scalesim::kRom, block); });
}

QByteArray dataOf(const std::vector<quint8> &r) { return QByteArray(reinterpret_cast<const char *>(r.data()) + 3, 256); }

} // namespace

// Blocks written one after another while the scale loses some and answers others twice: each
// confirmed block is on the scale as sent, and a lost block whose acknowledgement a copy stood in
// for is found by its read-back and sent again.
TEST(TransferConfirm, AWriteCountsOnlyWhenItReadsBackAsSent)
{
    struct Case { const char *name; std::vector<FaultRule> faults; bool resends; };
    const Case cases[] = {
        {"clean line", {}, false},
        {"a copy of an acknowledgement answers the next block, which was lost",
         {fault(FaultRule::LateDuplicate, 3, -1, 2, 40), fault(FaultRule::Drop, 3, -1, 3)}, true},
        {"an acknowledgement sent twice at once, a later block lost",
         {fault(FaultRule::LateDuplicate, 3, -1, 1, 0), fault(FaultRule::Drop, 3, -1, 5)}, false},
        {"a read-back answered twice, the copy landing on the next read-back",
         {fault(FaultRule::LateDuplicate, 14, 3, 2, 5), fault(FaultRule::Delay, 14, 3, 3, 25)}, false},
        {"a read-back lost", {fault(FaultRule::Drop, 14, 3, 4)}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        rig.addUdpScale(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        for (const FaultRule &f : c.faults)
            rig.sim.addFault(0, f);
        confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
        std::vector<std::vector<quint8>> sent;
        for (int i = 0; i < 8; ++i) {
            sent.push_back(record(3, quint16(256 + i), quint8(i + 1)));
            ASSERT_TRUE(confirmer.send(sent.back().data())) << i << ": " << qPrintable(rig.comm.lastStatus());
        }
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(romBlock(rig, 256 + i), dataOf(sent[size_t(i)])) << i;
        EXPECT_EQ(confirmer.tally().confirmed, 8);
        // The lost block went again: sent again after its read-back, or retried when the copy
        // was dropped on its way (which of the two depends on when the copy comes).
        if (c.resends) {
            EXPECT_GE(rig.logCount(3, 259), 2);
        }
    }
}

// Equal blocks (a white picture) read back the same answer for different requests: each is read
// once more and confirmed, never taken for another block's answer.
TEST(TransferConfirm, EqualBlocksAreConfirmedEachOnItsOwn)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(120);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    // The fourth white block is lost, and the copy of the third one's acknowledgement answers it.
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 0, -1, 2, 40));
    rig.sim.addFault(0, fault(FaultRule::Drop, 0, -1, 3));
    confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
    quint8 white[wire::kDataSize];
    std::memset(white, 0, sizeof white);
    for (int i = 0; i < 6; ++i) {
        quint8 r[wire::kRecordSize];
        wire::BuildRecord(r, 0, quint16(768 + i), white);
        ASSERT_TRUE(confirmer.send(r)) << i << ": " << qPrintable(rig.comm.lastStatus());
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(romBlock(rig, 768 + i), QByteArray(256, '\0')) << i;
    EXPECT_GE(rig.logCount(0, 771), 2);   // the lost block went again
}

// A block that never reads back as sent fails after the bounded number of sends, naming it; a
// record no read confirms is believed on its acknowledgement and counted as such.
TEST(TransferConfirm, ABlockThatNeverReadsBackFailsNamingItAndUnreadableRecordsAreCounted)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(60);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    // Read back from a block the record does not go to: it never reads back as sent.
    confirm::Confirmer wrong(rig.comm, [](const quint8 *) {
        confirm::ReadBack rb;
        rb.request = QByteArray::fromHex("000100");
        return std::optional<confirm::ReadBack>(rb);
    });
    const std::vector<quint8> r = record(3, 300, 9);
    EXPECT_FALSE(wrong.send(r.data()));
    EXPECT_EQ(rig.comm.lastStatus(),
              QStringLiteral("Record 3 at 300 does not read back from the scale as it was sent, after 4 tries"));
    EXPECT_EQ(rig.logCount(3, 300), 1 + confirm::Confirmer::kResends);
    EXPECT_TRUE(wrong.confirmationFailed());
    // The flag tells of the last step only: a read that gets no answer at all, or a quiet send
    // that goes through, leaves none of the earlier failure.
    EXPECT_FALSE(wrong.read([] { return std::optional<QByteArray>(); }).has_value());
    EXPECT_FALSE(wrong.confirmationFailed());
    EXPECT_FALSE(wrong.send(r.data()));
    ASSERT_TRUE(wrong.confirmationFailed());
    const std::vector<quint8> quiet = record(3, 301, 4);
    EXPECT_TRUE(wrong.sendQuiet(quiet.data(), wire::kRecordSize));
    EXPECT_FALSE(wrong.confirmationFailed());

    confirm::Confirmer plain(rig.comm, confirm::blockRule({}));
    const std::vector<quint8> logo = record(20, 1, 3);
    EXPECT_TRUE(plain.send(logo.data()));
    EXPECT_EQ(plain.tally().unconfirmed, 1);
    EXPECT_EQ(plain.tally().confirmed, 0);
}

// A read around which an answer comes that belongs to no request is read again with the line
// quiet; a read that keeps going unanswered fails.
TEST(TransferConfirm, AReadIsBelievedOnlyWithNoStrayAroundIt)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(120);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    for (int b = 0; b < 4; ++b)
        ASSERT_TRUE(req::sendRecord(rig.comm, 3, quint16(400 + b), QByteArray(256, char('a' + b))));
    // Block 401's answer twice, the copy while block 402's own answer is still on its way.
    FaultRule copy = fault(FaultRule::LateDuplicate, 14, 3, 0, 5);
    copy.block = 401;
    FaultRule slow = fault(FaultRule::Delay, 14, 3, 0, 25);
    slow.block = 402;
    rig.sim.addFault(0, copy);
    rig.sim.addFault(0, slow);
    confirm::Confirmer confirmer(rig.comm);
    for (int b = 0; b < 4; ++b) {
        const std::optional<QByteArray> got = confirmer.read([&] { return req::readBlock(rig.comm, quint16(400 + b)); });
        ASSERT_TRUE(got.has_value()) << b;
        EXPECT_EQ(*got, QByteArray(256, char('a' + b))) << b;
    }
    EXPECT_GE(confirmer.tally().quietReads, 1);

    rig.sim.addFault(0, fault(FaultRule::Silence, 14, 3, 0, 0, 0));
    EXPECT_FALSE(confirmer.read([&] { return req::readBlock(rig.comm, 400); }).has_value());
    EXPECT_FALSE(rig.comm.lastStatus().isEmpty());
}

// PLUs the scale places itself are looked for in its PLU table: one lost on its way (its
// acknowledgement a copy of the one before) is found missing and sent again.
TEST(TransferConfirm, PlacedPlusAreFoundInTheTableOrSentAgain)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(120);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 11, -1, 1, 40));
    rig.sim.addFault(0, fault(FaultRule::Drop, 11, -1, 2));
    confirm::Confirmer confirmer(rig.comm);
    confirm::PlacedRecords placed;
    for (int k = 0; k < 4; ++k) {
        quint8 data[wire::kDataSize];
        std::memset(data, 0xFF, sizeof data);
        for (int s = 0; s < 4; ++s) {
            quint8 *slot = data + 64 * s;
            std::memset(slot, 'A' + k, 36);
            const int lf = 1000 + 4 * k + s;
            slot[36] = quint8(lf >> 16);
            slot[37] = quint8(lf >> 8);
            slot[38] = quint8(lf);
            std::memset(slot + 39, 0, 25);
        }
        quint8 r[wire::kRecordSize];
        wire::BuildRecord(r, 11, 0, data);
        placed.note(r);
        ASSERT_TRUE(confirmer.send(r));
    }
    confirm::PluTable table;
    table.blocks = 256;
    table.read = [&](int b) { return req::readBlock(rig.comm, quint16(512 + b)); };
    ASSERT_TRUE(confirm::confirmPlaced(confirmer, placed, table)) << qPrintable(rig.comm.lastStatus());
    const QList<scalesim::HeldPlu> held = rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); });
    EXPECT_EQ(held.size(), 16);
    EXPECT_GE(confirmer.tally().resent + rig.logCount(11), 5);

    // A price update lost behind a copy of the acknowledgement before it: the PLU's price is
    // looked up in the table, found old, and the update goes again. A price for an LF code the
    // scale does not hold changes nothing there and is not asked for again.
    rig.sim.clearFaults(0);
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 11, -1, 0, 40));
    FaultRule lost = fault(FaultRule::Drop, 14, 6, 0);
    rig.sim.addFault(0, lost);
    confirm::PlacedRecords prices;
    quint8 slot[wire::kDataSize];
    std::memset(slot, 0xFF, sizeof slot);
    std::memset(slot, 'A', 36);
    slot[36] = 0; slot[37] = 0x03; slot[38] = 0xE8;   // LF code 1000, already on the scale
    std::memset(slot + 39, 0, 25);
    quint8 again[wire::kRecordSize];
    wire::BuildRecord(again, 11, 0, slot);
    ASSERT_TRUE(confirmer.send(again));   // its acknowledgement comes twice
    quint8 entries[wire::kDataSize] = {};
    const quint8 first[7] = {0x00, 0x03, 0xE8, 0x00, 0x00, 0x12, 0x34};   // LF 1000: 12.34
    const quint8 unknown[7] = {0x00, 0x27, 0x0F, 0x00, 0x00, 0x99, 0x99};  // LF 9999: not held
    std::memcpy(entries, first, 7);
    std::memcpy(entries + 7, unknown, 7);
    quint8 price[wire::kRecordSize];
    wire::BuildRecord(price, 14, 6, entries);
    prices.note(price);
    ASSERT_TRUE(confirmer.send(price));
    ASSERT_TRUE(confirm::confirmPlaced(confirmer, prices, table)) << qPrintable(rig.comm.lastStatus());
    const QList<QByteArray> heldSlots = rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::pluSlots(s); });
    const auto it = std::find_if(heldSlots.begin(), heldSlots.end(),
                                 [](const QByteArray &p) { return p.mid(36, 3) == QByteArray::fromHex("0003E8"); });
    ASSERT_NE(it, heldSlots.end());
    EXPECT_EQ(it->mid(43, 4), QByteArray::fromHex("00001234"));
    EXPECT_EQ(rig.logCount(14, 6), 2);
}

// The rebate records are read back where the scale keeps them: the schedule (14/9) as block
// 254 (memory 82h on a scale without limit), the date rebate table (176) in memory 83h; one of
// each lost on its way behind a copy of the acknowledgement before it still ends on the scale.
TEST(TransferConfirm, RebateRecordsReadBackWhereTheScaleKeepsThem)
{
    for (const bool unlimited : {false, true}) {
        SCOPED_TRACE(unlimited ? "no limit" : "1024 PLUs");
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        scalesim::ScaleModel model;
        if (unlimited) {
            model.plu = scalesim::ScaleModel::PluUnlimited;
            model.family = scalesim::ScaleModel::KT;
        }
        rig.addUdpScale(QStringLiteral("127.0.0.2"), model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 176, -1, 0, 5));
        rig.sim.addFault(0, fault(FaultRule::Drop, 176, -1, 1));
        confirm::BlockRules rules;
        rules.pluTable = unlimited;
        confirm::Confirmer confirmer(rig.comm, confirm::blockRule(rules));
        std::vector<std::vector<quint8>> table;
        for (int b = 0; b < 3; ++b) {
            table.push_back(record(176, quint16(b), quint8(40 + b)));
            ASSERT_TRUE(confirmer.send(table.back().data())) << b << ": " << qPrintable(rig.comm.lastStatus());
        }
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(rig.sim.withScale(0, [&](scalesim::SimScale &s) { return s.block(scalesim::commandArea(176), b); }),
                      dataOf(table[size_t(b)])) << b;
        EXPECT_EQ(confirmer.tally().confirmed, 3);
        EXPECT_EQ(rig.logCount(14, 3), 3 + confirmer.tally().quietReads) << "each block read back";

        // The schedule's sections: lost once behind a copy of the table's last acknowledgement.
        rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 176, -1, 0, 5));
        rig.sim.addFault(0, fault(FaultRule::Drop, 14, 9, 0));
        const std::vector<quint8> last = record(176, 3, 50);
        ASSERT_TRUE(confirmer.send(last.data()));
        std::vector<quint8> schedule = record(14, req::RebateSchedule, 7);
        std::memset(schedule.data() + 3, 0, 156);
        wire::BuildRecord(schedule.data(), 14, req::RebateSchedule, schedule.data() + 3);
        ASSERT_TRUE(confirmer.send(schedule.data())) << qPrintable(rig.comm.lastStatus());
        const QByteArray held = rig.sim.withScale(0, [&](scalesim::SimScale &s) { return s.block(unlimited ? 0x82 : 0, 254); });
        EXPECT_EQ(held.mid(156), dataOf(schedule).mid(156));
        EXPECT_EQ(confirmer.tally().confirmed, 5);
    }
}

// Records no read confirms, sent in a row: each counts only on an acknowledgement with the line
// quiet around it. A copy of one acknowledgement standing in for the next record, which was
// lost, sends that record again; a clean line sends each once.
TEST(TransferConfirm, QuietRecordsInARowGoAgainWhenAStrayAnswersThem)
{
    struct Case { const char *name; std::vector<FaultRule> faults; int sends; };
    const Case cases[] = {
        {"clean line", {}, 6},
        {"a copy of an acknowledgement answers the next record, which was lost",
         {fault(FaultRule::LateDuplicate, 20, -1, 1, 5), fault(FaultRule::Drop, 20, -1, 2)}, 7},
        {"an acknowledgement late past the retry", {fault(FaultRule::Delay, 20, -1, 3, 180)}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        rig.addUdpScale(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        for (const FaultRule &f : c.faults)
            rig.sim.addFault(0, f);
        confirm::Confirmer confirmer(rig.comm);
        std::vector<std::vector<quint8>> sent;
        for (int i = 0; i < 6; ++i)
            sent.push_back(record(20, quint16(i), quint8(60 + i)));
        int built = 0;
        ASSERT_TRUE(confirmer.sendQuiet(
            6, [&](int i, quint8 *r) { std::memcpy(r, sent[size_t(i)].data(), wire::kRecordSize); }, [&](int) { ++built; }))
            << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(built, 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(rig.sim.withScale(0, [&](scalesim::SimScale &s) { return s.block(scalesim::commandArea(20), i); }),
                      dataOf(sent[size_t(i)])) << i;
        EXPECT_GE(rig.logCount(20), c.sends);
        if (c.faults.empty()) {
            EXPECT_EQ(rig.logCount(20), c.sends);
        }
        EXPECT_EQ(confirmer.tally().unconfirmed, 6);
    }
}

// A table read back as a whole: the records the comparison finds other than sent go again until
// the scale holds what was sent; a table that never does fails naming it and what differs.
TEST(TransferConfirm, ATableIsSentAgainUntilItReadsBackAsSent)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(120);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    // Block 2 lost, a copy of block 1's acknowledgement standing in for it.
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 3, -1, 1, 5));
    rig.sim.addFault(0, fault(FaultRule::Drop, 3, -1, 2));
    std::vector<std::vector<quint8>> sent;
    for (int i = 0; i < 5; ++i)
        sent.push_back(record(3, quint16(600 + i), quint8(80 + i)));
    confirm::Confirmer confirmer(rig.comm);
    const auto send = [&](int i) { return confirmer.send(sent[size_t(i)].data()); };
    int readBacks = 0;
    const auto differing = [&](QString *what) -> std::optional<QList<int>> {
        ++readBacks;
        QList<int> again;
        for (int i = 0; i < 5; ++i) {
            const auto got = confirmer.read([&] { return req::readBlock(rig.comm, quint16(600 + i)); });
            if (!got)
                return std::nullopt;
            if (*got != dataOf(sent[size_t(i)])) {
                again << i;
                *what += QStringLiteral("block %1 ").arg(600 + i);
            }
        }
        return again;
    };
    ASSERT_TRUE(confirm::confirmTable(rig.comm, 5, send, differing, QStringLiteral("blocks"))) << qPrintable(rig.comm.lastStatus());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(romBlock(rig, 600 + i), dataOf(sent[size_t(i)])) << i;
    EXPECT_EQ(readBacks, 2);
    EXPECT_EQ(rig.logCount(3, 602), 2);

    // The scale keeps changing block 601 back: the table fails after the bounded number of
    // sends, naming it.
    rig.sim.clearFaults(0);
    const auto spoilt = [&](QString *what) -> std::optional<QList<int>> {
        rig.sim.withScale(0, [](scalesim::SimScale &s) { s.setBlock(scalesim::kRom, 601, QByteArray(256, 'x')); });
        return differing(what);
    };
    readBacks = 0;
    EXPECT_FALSE(confirm::confirmTable(rig.comm, 5, send, spoilt, QStringLiteral("blocks")));
    EXPECT_EQ(rig.comm.lastStatus(), QStringLiteral("The scale does not hold the blocks as they were sent, after 4 tries: block 601 "));
    EXPECT_EQ(readBacks, 1 + confirm::Confirmer::kResends);
}
