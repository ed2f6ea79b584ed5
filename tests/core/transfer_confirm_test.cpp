// Confirmed transfers against a simulated scale over UDP: what is sent counts only when it reads
// back as sent, and what is read counts only when no stray answer came around it.
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "scale_rig.h"
#include "scale_sim/plu_store.h"
#include "test_support.h"

#include <QTest>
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

// A fault on the block reads (14/3) of one block.
FaultRule onBlock(FaultRule f, int block)
{
    f.block = block;
    return f;
}

// Block 502 read through the confirmation gives its own bytes, and only after a read with the
// line quiet (the first read was not believed).
void expectOwnBytesAfterAQuietRead(ScaleRig &rig, const QByteArray &own)
{
    confirm::Confirmer confirmer(rig.comm);
    const std::optional<QByteArray> got = confirmer.read([&] { return req::readBlock(rig.comm, 502); });
    ASSERT_TRUE(got.has_value()) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(*got, own);
    EXPECT_GE(confirmer.tally().quietReads, 1);
}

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

// A block written again with one byte changed (its last), the new write lost behind a copy of
// the acknowledgement before it: the read-back finds the block as it was, every byte compared,
// and the block goes again.
TEST(TransferConfirm, ABlockThatDiffersInItsLastByteOnlyIsSentAgain)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(120);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 3, -1, 0, 40));
    rig.sim.addFault(0, fault(FaultRule::Drop, 3, -1, 1));
    confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
    const std::vector<quint8> first = record(3, 700, 5);
    std::vector<quint8> second = first;
    ++second[3 + wire::kDataSize - 1];
    wire::BuildRecord(second.data(), 3, 700, second.data() + 3);
    ASSERT_TRUE(confirmer.send(first.data())) << qPrintable(rig.comm.lastStatus());
    ASSERT_TRUE(confirmer.send(second.data())) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(romBlock(rig, 700), dataOf(second));
    EXPECT_GE(rig.logCount(3, 700), 3);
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
    // The flag tells of the last step only: a read that gets no answer at all, or one that
    // comes, leaves none of the earlier failure.
    EXPECT_FALSE(wrong.read([] { return std::optional<QByteArray>(); }).has_value());
    EXPECT_FALSE(wrong.confirmationFailed());
    EXPECT_FALSE(wrong.send(r.data()));
    ASSERT_TRUE(wrong.confirmationFailed());
    EXPECT_TRUE(wrong.read([&] { return req::readBlock(rig.comm, 300); }).has_value());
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

    // A read whose answer repeats an earlier read's (block 404 holds what block 401 does) while
    // a stray came (a write's acknowledgement again, while the read's answer is on its way), and
    // from then on the scale answers every read twice, the copy a few ms later: no read is clean
    // (the copy comes in the quiet after it), and after the quiet tries the read fails,
    // whatever it got.
    rig.sim.clearFaults(0);
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 3, -1, 0, 10));
    rig.sim.addFault(0, fault(FaultRule::Delay, 14, 3, 0, 30));
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 14, 3, 0, 5, 0));
    ASSERT_TRUE(req::sendRecord(rig.comm, 3, 404, QByteArray(256, 'b')));
    confirm::Confirmer doubled(rig.comm);
    EXPECT_FALSE(doubled.read([&] { return req::readBlock(rig.comm, 404); }).has_value());
    EXPECT_TRUE(doubled.confirmationFailed());
    EXPECT_EQ(rig.comm.lastStatus(), QStringLiteral("The scale's answer could not be read with the line quiet, after 4 tries"));
    EXPECT_EQ(doubled.tally().quietReads, confirm::Confirmer::kQuietTries);
}

// Copies of an earlier answer keep coming for 1.6 s, 10 ms apart: no read made with the line
// quiet in the usual short time is clean, though every one gives the block as it is. The last
// of those reads first waits until such copies can no longer come, and then the read (and the
// record read back) is believed, rather than failing after the quick tries.
TEST(TransferConfirm, AReadWaitsOutLateCopiesBeforeItGivesUp)
{
    struct Case { const char *name; bool write; int copies; };
    const Case cases[] = {{"a read", false, 160}, {"a record read back", true, 160}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        rig.comm.setRetryCount(4);   // copies can come 720 ms late; they stop after 1.6 s
        rig.addUdpScale(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        const QByteArray white(256, 'w');
        rig.sim.withScale(0, [&](scalesim::SimScale &s) {
            s.setBlock(scalesim::kRom, 500, white);
            s.setBlock(scalesim::kRom, 501, white);
        });
        FaultRule copies = onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 10), 500);
        copies.copies = c.copies;
        rig.sim.addFault(0, copies);
        ASSERT_EQ(req::readBlock(rig.comm, 500), white);
        // The copies are coming.
        while (rig.comm.strays() == 0)
            rig.comm.QuietLine(5, 50);
        confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
        if (c.write) {
            std::vector<quint8> r(wire::kRecordSize);
            wire::BuildRecord(r.data(), 3, 501, reinterpret_cast<const quint8 *>(white.constData()));
            EXPECT_TRUE(confirmer.send(r.data())) << qPrintable(rig.comm.lastStatus());
        } else {
            const std::optional<QByteArray> got = confirmer.read([&] { return req::readBlock(rig.comm, 501); });
            ASSERT_TRUE(got.has_value()) << qPrintable(rig.comm.lastStatus());
            EXPECT_EQ(*got, white);
        }
        EXPECT_GE(confirmer.tally().quietReads, 1);
        EXPECT_EQ(romBlock(rig, 501), white);
    }
}

// Two late copies of equal blocks' answers (blocks 500 and 501 hold the same bytes) come while
// block 502 is read, its own answers slower: the read and its read once more both get one of
// them, and nothing on the line tells. Such a read is believed only when no stray came lately;
// here one did while block 503 was read (a write's acknowledgement came again, or a try went
// unanswered), so it is read again with the line quiet and gives block 502 as it is.
TEST(TransferConfirm, ARepeatedAnswerIsNotBelievedWhileStraysCameLately)
{
    struct Case { const char *name; std::vector<FaultRule> stray; };
    const Case cases[] = {
        {"an acknowledgement again during a read",
         {fault(FaultRule::LateDuplicate, 3, -1, 0, 10), onBlock(fault(FaultRule::Delay, 14, 3, 0, 30), 503)}},
        {"a try of a read lost", {onBlock(fault(FaultRule::Drop, 14, 3, 0), 503)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        rig.addUdpScale(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        const QByteArray white(256, 'w'), own(256, 'v');
        rig.sim.withScale(0, [&](scalesim::SimScale &s) {
            s.setBlock(scalesim::kRom, 500, white);
            s.setBlock(scalesim::kRom, 501, white);
            s.setBlock(scalesim::kRom, 502, own);
        });
        for (const FaultRule &f : c.stray)
            rig.sim.addFault(0, f);
        rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 40), 500));
        rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 30), 501));
        rig.sim.addFault(0, onBlock(fault(FaultRule::Delay, 14, 3, 0, 100, 2), 502));
        ASSERT_TRUE(req::sendRecord(rig.comm, 3, 600, QByteArray(256, 'x')));
        ASSERT_TRUE(req::readBlock(rig.comm, 503).has_value());
        ASSERT_EQ(req::readBlock(rig.comm, 500), white);
        ASSERT_EQ(req::readBlock(rig.comm, 501), white);
        expectOwnBytesAfterAQuietRead(rig, own);
    }
}

// A scale that takes its time to answer, and two late copies of one earlier answer come while a
// block is read, before the read's own answer: the read and its read once more both get a copy,
// and nothing but the read's own answer coming afterwards tells. So after two equal answers the
// transport waits a few answer times for a third; here it comes, is told as a stray, and the
// read is made again with the line quiet. No other stray came, so nothing else would tell.
TEST(TransferConfirm, TwoCopiesOfAnEarlierAnswerAreToldByTheOwnAnswerOfASlowScale)
{
    constexpr int kAnswerMs = 80;
    ScaleRig rig;
    rig.comm.setRetryInterval(250);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    const QByteArray white(256, 'w'), own(256, 'v');
    rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        s.answerDelayMs = kAnswerMs;
        s.setBlock(scalesim::kRom, 500, white);
        s.setBlock(scalesim::kRom, 502, own);
        for (int b = 0; b < 8; ++b)
            s.setBlock(scalesim::kRom, 510 + b, QByteArray(256, char('0' + b)));
    });
    // The transport learns how long the scale takes.
    for (int b = 0; b < 8; ++b)
        ASSERT_TRUE(req::readBlock(rig.comm, quint16(510 + b)).has_value()) << b;
    // Block 500 read twice (t0 and t0 + 80 ms), each answer copied to leave at t0 + 180 and
    // t0 + 200 ms: both while block 502, asked at t0 + 160 ms, waits for its own (t0 + 240 ms).
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 100), 500));
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 1, 40), 500));
    ASSERT_EQ(req::readBlock(rig.comm, 500), white);
    ASSERT_EQ(req::readBlock(rig.comm, 500), white);
    ASSERT_EQ(rig.comm.strays(), 0u);
    expectOwnBytesAfterAQuietRead(rig, own);
}

// In a run of records a read-back answered twice alike does not wait a few answer times for a
// third answer: the records after it take that time, and its record stays provisional. Here a
// slow scale loses a white block's write (an old acknowledgement answers it), and two late
// copies of the block before's answer stand in for its read-back and the read once more. Its
// own answers come while the next record waits for its acknowledgement (or, the block being
// the run's last, while the run's end waits for late answers): the block is read again with the
// line quiet and sent again, and the run is OK with every block on the scale as sent.
TEST(TransferConfirm, ARunReadsAgainABlockWhoseReadBackCopiesStoodInForOnceItsOwnAnswersCome)
{
    constexpr int kAnswerMs = 80;
    for (const int blocks : {6, 5}) {
        SCOPED_TRACE(blocks == 6 ? "a block follows" : "the run's last block");
        ScaleRig rig;
        rig.comm.setRetryInterval(250);
        rig.addUdpScale(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        const QByteArray white(256, '\0'), own(256, 'v');
        rig.sim.withScale(0, [&](scalesim::SimScale &s) {
            s.answerDelayMs = kAnswerMs;
            s.setBlock(scalesim::kRom, 772, own);
        });
        // Block 771's read once more comes at u, its read-back (repeating block 770's answer)
        // 80 ms before. Block 772's write is lost, the old acknowledgement answering it at about
        // u + 165, when its read-back goes; it answers 100 ms later than the scale's 80 ms (at
        // u + 345). Block 771's answers are copied to leave at about u + 200 and u + 270: one for
        // the read-back, one for its read once more.
        rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 283), 771));
        rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 1, 120), 771));
        rig.sim.addFault(0, onBlock(fault(FaultRule::Delay, 14, 3, 0, 100, 2), 772));
        rig.sim.addFault(0, fault(FaultRule::StaleAck, 0, 772, 0));
        confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
        int failed = -1;
        const bool sent = confirm::sendRecords(
            confirmer, blocks,
            [&](int i, quint8 *r) {
                wire::BuildRecord(r, 0, quint16(768 + i), reinterpret_cast<const quint8 *>(white.constData()));
                return true;
            },
            {}, &failed);
        ASSERT_TRUE(sent) << failed << ": " << qPrintable(rig.comm.lastStatus());
        for (int i = 0; i < blocks; ++i)
            EXPECT_EQ(romBlock(rig, 768 + i), white) << i;
        EXPECT_GE(rig.logCount(0, 772), 2);   // the lost write went again
        EXPECT_GE(confirmer.tally().quietReads, 1);
        EXPECT_TRUE(rig.comm.awaitsThirdCopy());   // the run leaves the transport as it found it
    }
}

// A run on a line that gave a stray early on (a copy of its first block's read-back answer); the
// blocks after it go once that is long past, so their read-backs, answered twice alike, stay
// provisional. A white block's write is lost (an old acknowledgement answers it), and every read
// of it is lost too, each answered by a copy of the block before's last answer a few milliseconds
// after it: its read-back, its read once more, and its read at the run's end. No stray tells these
// copies; the read at the end repeats another read's answer, so on this line it is made twice:
// the block is found other than sent, goes again, and the run ends with every block on the scale
// as sent.
TEST(TransferConfirm, ARunsEndReadOfAProvisionalBlockIsNotBelievedOnACopy)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(150);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    constexpr int kFirst = 768, kBlocks = 6, kLost = kFirst + 3;
    const QByteArray white(256, '\0'), own(256, 'v');
    rig.sim.withScale(0, [&](scalesim::SimScale &s) { s.setBlock(scalesim::kRom, kLost, own); });
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 5), kFirst));
    rig.sim.addFault(0, fault(FaultRule::StaleAck, 0, kLost, 0));
    FaultRule copies = onBlock(fault(FaultRule::StaleData, 14, 3, 0, 3, 3), kLost);
    copies.fromCommand = 14;
    copies.fromSub = 3;
    copies.fromBlock = kLost - 1;
    rig.sim.addFault(0, copies);
    confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
    int failed = -1, strays = -1;
    const bool sent = confirm::sendRecords(
        confirmer, kBlocks,
        [&](int i, quint8 *r) {
            wire::BuildRecord(r, 0, quint16(kFirst + i), reinterpret_cast<const quint8 *>(white.constData()));
            return true;
        },
        [&](int i) {
            if (i == 1) {
                strays = rig.comm.QuietLine(40, 400);   // the copy
                QTest::qWait(confirm::lateCopyHorizon(rig.comm) + 100);
            }
        },
        &failed);
    EXPECT_EQ(strays, 1);
    int copiesSent = 0;
    for (const scalesim::LogEntry &e : rig.sim.log())
        copiesSent += e.fault == QStringLiteral("staledata");
    ASSERT_EQ(copiesSent, 3) << "the block's three reads answered by copies";
    ASSERT_TRUE(sent) << failed << ": " << qPrintable(rig.comm.lastStatus());
    for (int i = 0; i < kBlocks; ++i)
        EXPECT_EQ(romBlock(rig, kFirst + i), white) << i;
    EXPECT_GE(rig.logCount(0, kLost), 2);   // the lost write went again
}

// A late copy of an earlier answer that was already waiting when a read began is read away
// before the read is sent. It counts as a stray all the same: here it is the only sign that
// copies are about, and two more come while the read waits for its own answer (slower), the
// read and its read once more taking one each.
TEST(TransferConfirm, ACopyReadAwayBeforeAReadKeepsARepeatedAnswerFromBeingBelieved)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(120);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    const QByteArray white(256, 'w'), own(256, 'v');
    rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        s.setBlock(scalesim::kRom, 500, white);
        s.setBlock(scalesim::kRom, 501, white);
        s.setBlock(scalesim::kRom, 502, own);
    });
    // Block 501 repeats block 500's answer, so it is read once more: an answer may still come,
    // and the next read first reads away what waits.
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 20), 500));
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 70), 501));
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 1, 80), 501));
    rig.sim.addFault(0, onBlock(fault(FaultRule::Delay, 14, 3, 0, 100, 2), 502));
    ASSERT_EQ(req::readBlock(rig.comm, 500), white);
    ASSERT_EQ(req::readBlock(rig.comm, 501), white);
    ASSERT_TRUE(rig.comm.lastReadRepeated());
    // Block 500's copy comes meanwhile; block 501's two come after block 502 was asked for.
    QTest::qWait(40);
    ASSERT_EQ(rig.comm.strays(), 0u);
    expectOwnBytesAfterAQuietRead(rig, own);
}

// The first try of a clear is held on its way past its retry, which is answered first, and
// reaches the scale later. The clear counts as done only once that try's answer came (or could
// no longer come), so what is written after it is not erased by it.
TEST(TransferConfirm, AClearTryOvertakenByItsRetryLandsBeforeAnythingIsWritten)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(60);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.sim.withScale(0, [](scalesim::SimScale &s) { s.setBlock(scalesim::kRom, 700, QByteArray(256, 'o')); });
    // The clear's tries wait twice the retry interval (120 ms); the first reaches the scale
    // after 200 ms.
    rig.sim.addFault(0, fault(FaultRule::LateRequest, 14, 4, 0, 200));
    ASSERT_TRUE(confirm::clearRange(rig.comm, 700, 703, req::Rom, 2, confirm::blocksEmpty({700}, req::Rom)))
        << qPrintable(rig.comm.lastStatus());
    const QByteArray written(256, 'n');
    ASSERT_TRUE(req::sendRecord(rig.comm, 3, 700, written));
    const auto clearsTaken = [&] {
        int n = 0;
        for (const scalesim::LogEntry &e : rig.sim.log())
            n += e.command == 14 && e.address == 4 && e.outcome.startsWith(QLatin1String("ack"));
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return clearsTaken() == 2; }, 2000));
    EXPECT_EQ(romBlock(rig, 700), written);
}

// Message updates by number (115) are read back with 114: one lost on its way, a copy of the
// acknowledgement before it standing in for its own, is found missing and sent again.
TEST(TransferConfirm, AMessageByNumberLostOnItsWayIsSentAgain)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(120);
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 115, -1, 0, 40));
    rig.sim.addFault(0, fault(FaultRule::Drop, 115, -1, 1));
    confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
    std::vector<std::vector<quint8>> sent;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(record(115, quint16(i), quint8(60 + i)));
        ASSERT_TRUE(confirmer.send(sent.back().data())) << i << ": " << qPrintable(rig.comm.lastStatus());
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.sim.withScale(0, [&](scalesim::SimScale &s) { return s.block(scalesim::commandArea(98), i); }),
                  dataOf(sent[size_t(i)])) << i;
    EXPECT_EQ(confirmer.tally().confirmed, 3);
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

    // The table cannot be read back (the scale keeps silent to the reads): nothing is confirmed,
    // and the failure is the read's own.
    rig.sim.addFault(0, fault(FaultRule::Silence, 14, 3, 0, 0, 0));
    readBacks = 0;
    EXPECT_FALSE(confirm::confirmTable(rig.comm, 5, send, differing, QStringLiteral("blocks")));
    EXPECT_EQ(readBacks, 1);
    EXPECT_EQ(rig.comm.lastResult(), rcTimeout);
    EXPECT_FALSE(rig.comm.lastStatus().isEmpty());
}

namespace {

// A PLU slot of LF code `lf` (three bytes, high first) at unit price bytes 00 00 00 01.
QByteArray pluSlot(int lf)
{
    QByteArray slot(64, '\0');
    slot.replace(0, 12, "Item " + QByteArray::number(lf).rightJustified(7, '0'));
    slot[36] = char(lf >> 16);
    slot[37] = char(lf >> 8);
    slot[38] = char(lf);
    slot[46] = 1;
    return slot;
}

// A scale's table holding `count` PLUs (LF codes 10000..), four a block from block 0.
void fillTable(ScaleRig &rig, int count)
{
    rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        for (int b = 0; b * 4 < count; ++b) {
            QByteArray block(256, char(0xFF));
            for (int k = 0; k < 4 && 4 * b + k < count; ++k)
                block.replace(64 * k, 64, pluSlot(10000 + 4 * b + k));
            scalesim::setPluTableBlock(s, b, block);
        }
    });
}

// A price record: the LF codes at price bytes 00 00 12 34.
std::vector<quint8> priceRecord(const QList<int> &lfs)
{
    quint8 entries[wire::kDataSize] = {};
    for (qsizetype i = 0; i < lfs.size(); ++i) {
        quint8 *e = entries + 7 * i;
        e[0] = quint8(lfs[i] >> 16);
        e[1] = quint8(lfs[i] >> 8);
        e[2] = quint8(lfs[i]);
        e[5] = 0x12;
        e[6] = 0x34;
    }
    std::vector<quint8> r(wire::kRecordSize);
    wire::BuildRecord(r.data(), 14, 6, entries);
    return r;
}

} // namespace

// Price changes are confirmed where the program put the PLUs, and only an LF code the scale
// does not hold sends the search through the used part of its table, once: 1000 PLUs on a
// 5120-PLU scale (the usage map names the blocks in use) and on a scale without limit (the table
// ends at its first empty block), prices for ten PLUs late in the table, with and without a
// hint of where they are, and an LF code no PLU has.
TEST(TransferConfirm, PricesAreLookedForWhereThePlusAreThenOnceThroughTheUsedTable)
{
    struct Case { const char *name; bool unlimited, hinted, absent; int mostReads; };
    const Case cases[] = {
        {"5120, hinted", false, true, false, 3},
        {"5120, not hinted", false, false, false, 1 + 250},
        {"5120, hinted, one LF code not held", false, true, true, 3 + 1 + 250},
        {"no limit, hinted", true, true, false, 3},
        {"no limit, not hinted, one LF code not held", true, false, true, 250 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        scalesim::ScaleModel model;
        model.plu = c.unlimited ? scalesim::ScaleModel::PluUnlimited : scalesim::ScaleModel::Plu5120;
        if (c.unlimited)
            model.family = scalesim::ScaleModel::KM;
        rig.addUdpScale(QStringLiteral("127.0.0.2"), model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        fillTable(rig, 1000);
        QList<int> lfs;
        for (int i = 990; i < 1000; ++i)
            lfs << 10000 + i;
        if (c.absent)
            lfs << 99999;
        const std::vector<quint8> prices = priceRecord(lfs);
        confirm::Confirmer confirmer(rig.comm);
        confirm::PlacedRecords placed;
        placed.note(prices.data());
        ASSERT_TRUE(confirmer.send(prices.data()));
        rig.sim.clearLog();
        confirm::PluTable table;
        table.blocks = c.unlimited ? 5120 : 1280;
        table.read = [&](int b) {
            return c.unlimited ? req::readBlock(rig.comm, quint16(b), req::PluTable)
                               : req::readBlock(rig.comm, quint16(b < 256 ? 512 + b : 1024 + b - 256));
        };
        if (!c.unlimited)
            table.usedBlocks = [&]() -> std::optional<QList<int>> {
                const std::optional<QByteArray> map = confirmer.read([&] { return req::readSub(rig.comm, req::PluMap); });
                if (!map)
                    return std::nullopt;
                return confirm::usedTableBlocks(*map, true, table.blocks);
            };
        if (c.hinted)
            table.where = [](const QByteArray &lf) {
                const int n = quint8(lf[0]) << 16 | quint8(lf[1]) << 8 | quint8(lf[2]);
                return n >= 10000 && n < 11000 ? (n - 10000) / 4 : 0;
            };
        QList<QByteArray> absent;
        ASSERT_TRUE(confirm::confirmPlaced(confirmer, placed, table, &absent)) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(absent, c.absent ? QList<QByteArray>{QByteArray::fromHex("01869F")} : QList<QByteArray>());
        const int reads = rig.logCount(14, 3) + rig.logCount(14, 17);
        EXPECT_LE(reads, c.mostReads);
        EXPECT_EQ(rig.logCount(14, 6), 0) << "nothing sent again";
        for (int lf : lfs.first(10))
            EXPECT_EQ(rig.sim.withScale(0, [&](scalesim::SimScale &s) {
                          return scalesim::pluTableBlock(s, (lf - 10000) / 4).mid(64 * ((lf - 10000) % 4) + 43, 4);
                      }),
                      QByteArray::fromHex("00001234"));
    }
}

// A table with no free slot: a PLU it does not hold cannot be placed, and that is told after one
// pass over the table, not after sending it again and again (a 1024-PLU table, a bit a PLU). A
// 5120-PLU table whose usage map shows every block in use (a bit a block) but one of whose
// slots is free still takes a PLU: its record, lost on its way (here: never sent before the
// search), goes again.
TEST(TransferConfirm, AFullTableIsToldAfterOnePass)
{
    struct Case { const char *name; bool perBlock; int plus; bool lostOnce; };
    const Case cases[] = {
        {"1024, every slot in use", false, 1024, false},
        {"5120, every block in use, one slot free", true, 5119, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        scalesim::ScaleModel model;
        model.plu = c.perBlock ? scalesim::ScaleModel::Plu5120 : scalesim::ScaleModel::Plu1024;
        rig.addUdpScale(QStringLiteral("127.0.0.2"), model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        fillTable(rig, c.plus);
        quint8 data[wire::kDataSize];
        std::memset(data, 0xFF, sizeof data);
        const QByteArray slot = pluSlot(77777);
        std::memcpy(data, slot.constData(), 64);
        quint8 r[wire::kRecordSize];
        wire::BuildRecord(r, 11, 0, data);
        confirm::Confirmer confirmer(rig.comm);
        confirm::PlacedRecords placed;
        placed.note(r);
        if (!c.lostOnce) {
            ASSERT_TRUE(confirmer.send(r));
        }
        confirm::PluTable table;
        table.blocks = c.perBlock ? 1280 : 256;
        table.read = [&](int b) { return req::readBlock(rig.comm, quint16(b < 256 ? 512 + b : 1024 + b - 256)); };
        table.usedBlocks = [&]() -> std::optional<QList<int>> {
            const std::optional<QByteArray> map = confirmer.read([&] { return req::readSub(rig.comm, req::PluMap); });
            if (!map)
                return std::nullopt;
            return confirm::usedTableBlocks(*map, c.perBlock, table.blocks);
        };
        if (!c.lostOnce) {
            EXPECT_FALSE(confirm::confirmPlaced(confirmer, placed, table));
            EXPECT_EQ(rig.comm.lastStatus(),
                      QStringLiteral("The scale's PLU table is full: 1 PLUs are not on the scale as they were sent"));
            EXPECT_EQ(rig.logCount(11), 1);
            EXPECT_LE(rig.logCount(14, 3), 256);
            continue;
        }
        EXPECT_TRUE(confirm::confirmPlaced(confirmer, placed, table)) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::pluTableBlock(s, 1279).mid(192, 64); }),
                  slot);
    }
}

// On a scale without limit the table ends at its first empty block, and every empty block
// answers alike. The scale answers in 20 ms; the answer to a read of an empty block where a hint
// pointed comes again 8 ms after it, while the search's first table read waits for its own, and
// ends the pass there. Such a pass proves no PLU absent: the prices go again, the table is read
// once more, and the PLUs of its last block are found with their new prices, none told absent.
TEST(TransferConfirm, ACopyOfAnEmptyBlockNeverEndsATableEarly)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(200);
    scalesim::ScaleModel model;
    model.plu = scalesim::ScaleModel::PluUnlimited;
    model.family = scalesim::ScaleModel::KM;
    rig.addUdpScale(QStringLiteral("127.0.0.2"), model);
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    fillTable(rig, 100);
    rig.sim.withScale(0, [](scalesim::SimScale &s) { s.answerDelayMs = 20; });
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 8), 300));
    const QList<int> lfs{10096, 10097, 10098, 10099};
    const std::vector<quint8> prices = priceRecord(lfs);
    confirm::Confirmer confirmer(rig.comm);
    confirm::PlacedRecords placed;
    placed.note(prices.data());
    ASSERT_TRUE(confirmer.send(prices.data()));
    confirm::PluTable table;
    table.blocks = 5120;
    table.read = [&](int b) { return req::readBlock(rig.comm, quint16(b), req::PluTable); };
    table.where = [](const QByteArray &) { return 300; };
    QList<QByteArray> absent;
    ASSERT_TRUE(confirm::confirmPlaced(confirmer, placed, table, &absent)) << qPrintable(rig.comm.lastStatus());
    EXPECT_TRUE(absent.isEmpty());
    for (int lf : lfs)
        EXPECT_EQ(rig.sim.withScale(0, [&](scalesim::SimScale &s) {
                      return scalesim::pluTableBlock(s, 24).mid(64 * ((lf - 10000) % 4) + 43, 4);
                  }),
                  QByteArray::fromHex("00001234"))
            << lf;
}

// A clear proven by the scale's usage map is proven only when the map shows nothing in any part
// of the cleared range, its last table block or message included. Here the area holds something
// only in that last place, the clear is lost on its way and an acknowledgement the network held
// answers it: the map still names that place, so the clear goes again and the area ends empty.
TEST(TransferConfirm, AClearProvenByTheMapLeavesNothingInTheLastPlaceOfItsRange)
{
    using scalesim::ScaleModel;
    struct Case {
        const char *name;
        ScaleModel::Plu plu;
        ScaleModel::Messages messages;
        int first, last;   // the cleared ROM blocks
        int filled;        // the block that holds something
        int at;            // ... from this byte on, 64 bytes
    };
    const Case cases[] = {
        {"1024 table, its last slot", ScaleModel::Plu1024, ScaleModel::Msg197, 512, 767, 767, 192},
        {"5120 table, its last block at PLU Base", ScaleModel::Plu5120, ScaleModel::Msg197, 512, 767, 767, 0},
        {"5120 table, its last block at PLU Base Ext", ScaleModel::Plu5120, ScaleModel::Msg197, 1024, 2047, 2047, 0},
        {"message blocks, the last message", ScaleModel::Plu1024, ScaleModel::Msg197, 312, 312 + 196, 312 + 196, 7},
        {"mapped messages, the last message", ScaleModel::Plu1024, ScaleModel::MsgMapped, 312, 312 + 196, 312 + 196, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        ScaleModel model;
        model.plu = c.plu;
        model.messages = c.messages;
        ASSERT_TRUE(model.conflict().isEmpty()) << qPrintable(model.conflict());
        rig.addUdpScale(QStringLiteral("127.0.84.1"), model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        QByteArray held(256, char(0xFF));
        held.replace(c.at, 64, pluSlot(4321));
        rig.sim.withScale(0, [&](scalesim::SimScale &s) { s.setBlock(scalesim::kRom, c.filled, held); });
        rig.sim.addFault(0, fault(FaultRule::StaleAck, 14, 4, 0));
        confirm::ScaleAreas areas;
        areas.pluType = c.plu == ScaleModel::Plu5120 ? 1 : 0;
        areas.pluBase = 512;
        areas.pluBaseExt = 1024;
        areas.messageBase = 312;
        areas.mappedMessages = c.messages == ScaleModel::MsgMapped;
        const confirm::ClearProof proof = confirm::areaClearProof(areas, c.first, c.last, req::Rom);
        ASSERT_TRUE(proof.checkIsMap);
        ASSERT_TRUE(confirm::clearRange(rig.comm, quint16(c.first), quint16(c.last), req::Rom, 2, proof))
            << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(rig.logCount(14, 4), 2);   // the lost clear and the one sent again
        EXPECT_NE(romBlock(rig, c.filled), held);
    }
}

// Before PLUs go for the scale to place, their places are foretold from its usage map: the first
// free slots. A 5120 map names blocks, not slots, so the block in use before the first free one
// is read too: here it has two free slots and takes the new PLU, which is found there without a
// pass through the table.
TEST(TransferConfirm, NewPlusAreLookedForWhereTheUsageMapSaysTheScalePutsThem)
{
    using scalesim::ScaleModel;
    struct Case { const char *name; ScaleModel::Plu plu; int held; int block; };
    const Case cases[] = {
        {"1024, a bit a slot", ScaleModel::Plu1024, 1002, 250},
        {"5120, a bit a block, the last block in use has room", ScaleModel::Plu5120, 1002, 250},
        {"5120, a bit a block, the last block in use is full", ScaleModel::Plu5120, 1004, 251},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.comm.setRetryInterval(120);
        ScaleModel model;
        model.plu = c.plu;
        rig.addUdpScale(QStringLiteral("127.0.84.2"), model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        fillTable(rig, c.held);
        confirm::ScaleAreas areas;
        areas.pluType = c.plu == ScaleModel::Plu5120 ? 1 : 0;
        areas.pluBase = 512;
        areas.pluBaseExt = 1024;
        areas.messageBase = 312;
        confirm::Confirmer confirmer(rig.comm);
        confirm::PluTable table = confirm::scalePluTable(confirmer, areas);
        bool full = true;
        confirm::predictNewPlaces(confirmer, areas, {}, table, &full);
        EXPECT_FALSE(full);
        quint8 data[wire::kDataSize];
        std::memset(data, 0xFF, sizeof data);
        const QByteArray slot = pluSlot(77777);
        std::memcpy(data, slot.constData(), 64);
        quint8 r[wire::kRecordSize];
        wire::BuildRecord(r, 11, 0, data);
        confirm::PlacedRecords placed;
        placed.note(r);
        ASSERT_TRUE(confirmer.send(r));
        ASSERT_EQ(rig.sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::pluTableBlock(s, c.block); })
                      .indexOf(slot), 64 * (c.held % 4));
        const int readsBefore = rig.logCount(14, 3);
        const std::optional<confirm::PlacedRecords::Found> found = placed.find(confirmer, table);
        ASSERT_TRUE(found.has_value()) << qPrintable(rig.comm.lastStatus());
        EXPECT_TRUE(found->again.isEmpty());
        EXPECT_EQ(found->places.value(slot.mid(36, 3), -1), c.block);
        EXPECT_LE(rig.logCount(14, 3) - readsBefore, 2);
        EXPECT_EQ(rig.logCount(14, 17), 1);   // the map read for the prediction, none for a pass
    }
}

// A run's failure names the record that failed. Here a white block stays provisional (two late
// copies of the block before's answers stood in for its read-back, the scale slow to answer),
// and every write of it is lost, an old acknowledgement answering each: its own answers show it
// unwritten while the next record goes, its re-check with the line quiet never reads it back as
// sent, and the run fails naming that block, not the one being sent when the re-check ran.
TEST(TransferConfirm, ARunThatFailsAtAProvisionalRecordsRecheckNamesThatRecord)
{
    constexpr int kAnswerMs = 80;
    ScaleRig rig;
    rig.comm.setRetryInterval(250);
    rig.addUdpScale(QStringLiteral("127.0.84.3"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    const QByteArray white(256, '\0'), own(256, 'v');
    rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        s.answerDelayMs = kAnswerMs;
        s.setBlock(scalesim::kRom, 772, own);
    });
    // The placement of ARunReadsAgainABlockWhoseReadBackCopiesStoodInForOnceItsOwnAnswersCome,
    // with every write of block 772 lost.
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 283), 771));
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 1, 120), 771));
    rig.sim.addFault(0, onBlock(fault(FaultRule::Delay, 14, 3, 0, 100, 2), 772));
    rig.sim.addFault(0, fault(FaultRule::StaleAck, 0, 772, 0, 0, 0));
    confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
    int failed = -1;
    const bool sent = confirm::sendRecords(
        confirmer, 6,
        [&](int i, quint8 *r) {
            wire::BuildRecord(r, 0, quint16(768 + i), reinterpret_cast<const quint8 *>(white.constData()));
            return true;
        },
        {}, &failed);
    ASSERT_FALSE(sent);
    EXPECT_EQ(failed, 4) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(rig.comm.lastStatus(), QStringLiteral("Record 0 at 772 does not read back from the scale as it was sent, after 4 tries"));
    EXPECT_GE(rig.logCount(0, 773), 1);   // the record after it was on its way when the re-check ran
    EXPECT_TRUE(confirmer.confirmationFailed());
}

// A search that goes through the table tells an LF code absent only when no stray came anywhere
// in it. On a scale without limit (answers in 20 ms), the first table read is never answered by
// the scale, and a copy of the empty block read before it (where a hint pointed) stands in for
// it and ends the pass at block 0; nothing is left over when the search ends. The only sign is
// a copy of the price record's acknowledgement, dropped during the search's first read: the
// prices go again and the table is read through, and no LF code is told absent.
TEST(TransferConfirm, AStrayAnywhereInASearchKeepsItFromTellingAPluAbsent)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(200);
    scalesim::ScaleModel model;
    model.plu = scalesim::ScaleModel::PluUnlimited;
    model.family = scalesim::ScaleModel::KM;
    rig.addUdpScale(QStringLiteral("127.0.84.4"), model);
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    fillTable(rig, 100);
    rig.sim.withScale(0, [](scalesim::SimScale &s) { s.answerDelayMs = 20; });
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 14, 6, 0, 10));
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 60), 300));
    rig.sim.addFault(0, onBlock(fault(FaultRule::Silence, 14, 3, 0), 0));
    const QList<int> lfs{10096, 10097, 10098, 10099};
    const std::vector<quint8> prices = priceRecord(lfs);
    confirm::Confirmer confirmer(rig.comm);
    confirm::PlacedRecords placed;
    placed.note(prices.data());
    ASSERT_TRUE(confirmer.send(prices.data()));
    confirm::PluTable table;
    table.blocks = 5120;
    table.read = [&](int b) { return req::readBlock(rig.comm, quint16(b), req::PluTable); };
    table.where = [](const QByteArray &) { return 300; };
    QList<QByteArray> absent;
    ASSERT_TRUE(confirm::confirmPlaced(confirmer, placed, table, &absent)) << qPrintable(rig.comm.lastStatus());
    EXPECT_TRUE(absent.isEmpty()) << absent.size();
    for (int lf : lfs)
        EXPECT_EQ(rig.sim.withScale(0, [&](scalesim::SimScale &s) {
                      return scalesim::pluTableBlock(s, 24).mid(64 * ((lf - 10000) % 4) + 43, 4);
                  }),
                  QByteArray::fromHex("00001234"))
            << lf;
}

// A block read again with the line quiet counts only when the line was quiet before that read
// too. Block 642's write is lost (an old acknowledgement answers it) and it reads back as it
// was; while the confirmation waits for the line to fall quiet, copies of an earlier answer keep
// coming (every 20 ms, until shortly before the wait gives up), and the read then made is lost on
// its way and answered by a copy of an answer from before the connection (block 641, which
// holds what was sent), which repeats no read of this connection. Nothing comes around that
// read: only the line before it tells. The block is read again and sent again, and ends as sent.
TEST(TransferConfirm, AReadAfterALineThatNeverFellQuietIsReadAgain)
{
    ScaleRig rig;
    rig.comm.setRetryInterval(800);   // quiet: 100 ms of silence, given up after 1600 ms
    rig.addUdpScale(QStringLiteral("127.0.84.5"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    const std::vector<quint8> sent = record(3, 642, 9);
    const QByteArray old(256, 'o');
    rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        s.setBlock(scalesim::kRom, 641, dataOf(sent));
        s.setBlock(scalesim::kRom, 642, old);
        s.setBlock(scalesim::kRom, 643, QByteArray(256, 'c'));
    });
    // Block 641's answer once more 1800 ms later: after the quiet wait gave up.
    rig.sim.addFault(0, onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 1800), 641));
    ASSERT_EQ(req::readBlock(rig.comm, 641), dataOf(sent));
    // A new connection: its reads are not this one's.
    ASSERT_TRUE(rig.comm.ConnectScale(ParseScaleSN(QStringLiteral("127.0.84.5"), true)));
    // Block 643's answer again every 20 ms, the last 1550 ms after it: the wait never sees
    // 100 ms of silence before it gives up.
    FaultRule train = onBlock(fault(FaultRule::LateDuplicate, 14, 3, 0, 20), 643);
    train.copies = 78;
    rig.sim.addFault(0, train);
    ASSERT_EQ(req::readBlock(rig.comm, 643), QByteArray(256, 'c'));
    rig.sim.addFault(0, fault(FaultRule::StaleAck, 3, 642, 0));
    rig.sim.addFault(0, onBlock(fault(FaultRule::Drop, 14, 3, 1), 642));
    confirm::Confirmer confirmer(rig.comm, confirm::blockRule({}));
    ASSERT_TRUE(confirmer.send(sent.data())) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(romBlock(rig, 642), dataOf(sent));
    EXPECT_GE(rig.logCount(3, 642), 2);   // sent again
    EXPECT_GE(confirmer.tally().quietReads, 2);
}
