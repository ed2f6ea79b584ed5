// The scale transport against simulated scales: over UDP on loopback and over a
// pseudo-terminal serial bus.
#include "core/base/ini_file.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/scale_requests.h"
#include "scale_rig.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QTimer>
#include <cstring>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace tmk;
using namespace testsupport;
using scalesim::FaultRule;
using scalesim::LogEntry;

namespace {

FaultRule fault(FaultRule::Kind kind, int command = -1, int sub = -1, int count = 1, int ms = 0)
{
    FaultRule f;
    f.kind = kind;
    f.command = command;
    f.sub = sub;
    f.count = count;
    f.ms = ms;
    return f;
}

void fillData(TScaleBusComm &comm, quint8 seed)
{
    for (int i = 0; i < 256; ++i)
        comm.FData[size_t(i)] = quint8(seed + i * 7);
}

QByteArray data256(const TScaleBusComm &comm)
{
    return QByteArray(reinterpret_cast<const char *>(comm.FData.data()), 256);
}

QDateTime fixedClock() { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); }

} // namespace

TEST(TransportUdp, WritesReadsConnectsAndDisconnects)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.setClock(fixedClock);
    rig.comm.SetBaudRate(tbr57600);

    ASSERT_TRUE(rig.comm.ConnectScale(ParseScaleSN(QStringLiteral("127.0.0.2"), true)));
    const QByteArray connect = rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.lastConnect; });
    // 127.0.0.2 (7F000002h) as BCD, least significant pair first, then the date, the time
    // and the baud index.
    EXPECT_EQ(connect.left(11), QByteArray::fromHex("34647030" "260314" "092653" "03"));

    fillData(rig.comm, 5);
    const QByteArray written = data256(rig.comm);
    ASSERT_TRUE(rig.comm.SendRecord(3, 300)) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(rig.comm.lastStatus(), QString());

    rig.comm.FData.fill(0);
    rig.comm.FData[0] = 300 & 0xFF;
    rig.comm.FData[1] = 300 >> 8;
    ASSERT_TRUE(rig.comm.ReadRecord(14, 3));
    EXPECT_EQ(data256(rig.comm), written);

    EXPECT_TRUE(rig.comm.DisconnectScale(ParseScaleSN(QStringLiteral("127.0.0.2"), true)));
    EXPECT_EQ(rig.logCount(14, 2), 1);
}

TEST(TransportUdp, RetriesUntilTheLastTryAndReportsEachFailure)
{
    struct Case { FaultRule::Kind kind; int retryCount; int datagrams; int result; };
    const Case cases[] = {
        {FaultRule::Silence, 2, 3, rcTimeout},
        {FaultRule::Silence, 0, 1, rcTimeout},
        {FaultRule::Drop, 1, 2, rcTimeout},
        {FaultRule::Refuse, 2, 1, rcRefused},      // a refusal over UDP ends at once
        {FaultRule::Foreign, 1, 2, rcTimeout},     // answers from another host do not count
    };
    for (const auto &c : cases) {
        ScaleRig rig;
        rig.addUdpScale();
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        rig.sim.addFault(0, fault(c.kind, 3, -1, 0));
        rig.comm.setRetryCount(c.retryCount);
        rig.comm.setRetryInterval(150);
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(rig.comm.SendRecord(3, 1)) << c.kind;
        EXPECT_EQ(rig.comm.lastResult(), c.result) << c.kind;
        EXPECT_FALSE(rig.comm.lastStatus().isEmpty());
        EXPECT_EQ(rig.logCount(3), c.datagrams) << c.kind;
        if (c.result == rcTimeout) {
            EXPECT_GE(t.elapsed(), 150 * c.datagrams - 20) << c.kind;
        }
    }
}

// The link's failures in the program's language: its language file completed with the link's
// texts; without one, English.
TEST(TransportUdp, FailuresAreToldInTheProgramsLanguage)
{
    struct Case {
        const char *suffix;
        QString silent, refused;
    };
    const Case cases[] = {
        {nullptr, QStringLiteral("No reply from the scale after 3 tries"), QStringLiteral("The scale refused the record")},
        {"_en", QStringLiteral("No reply from the scale after 3 tries"), QStringLiteral("The scale refused the record")},
        {"_cn", QStringLiteral("尝试3次后秤仍没有应答"), QStringLiteral("秤拒绝了该记录")},
    };
    for (const Case &c : cases) {
        testsupport::TempFolder folder;
        std::unique_ptr<tmk::LanguageFile> language;
        if (c.suffix) {
            language = std::make_unique<tmk::LanguageFile>(folder.path(), QStringLiteral("tmk5824"), QLatin1String(c.suffix));
            ASSERT_TRUE(language->SeedLanguageDefaults(QLatin1String(c.suffix), tmk::commLanguageDefaults()));
        }
        ScaleRig rig;
        rig.addUdpScale();
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        rig.comm.setLanguage(language.get());
        rig.comm.setRetryCount(2);
        rig.comm.setRetryInterval(100);
        rig.sim.addFault(0, fault(FaultRule::Silence, 3, -1, 0));
        EXPECT_FALSE(rig.comm.SendRecord(3, 1));
        EXPECT_EQ(rig.comm.lastStatus(), c.silent) << (c.suffix ? c.suffix : "none");
        rig.sim.addFault(0, fault(FaultRule::Refuse, 14, 3, 0));
        rig.comm.setRetryCount(0);
        EXPECT_FALSE(rig.comm.ReadRecord(14, 3));
        EXPECT_EQ(rig.comm.lastStatus(), c.refused) << (c.suffix ? c.suffix : "none");
    }
}

TEST(TransportUdp, ARefusalNeverAnswersARead)
{
    // The refusal does not end the read: a data answer could still come in the try's time. When
    // none does, the read ends refused, without asking again.
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.setRetryCount(2);
    rig.comm.setRetryInterval(100);
    rig.sim.addFault(0, fault(FaultRule::Refuse, 14, 3, 0));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(rig.comm.ReadRecord(14, 3));
    EXPECT_GE(t.elapsed(), 90);
    EXPECT_EQ(rig.comm.lastResult(), rcRefused);
    EXPECT_EQ(rig.comm.lastStatus(), QStringLiteral("The scale refused the record"));
    EXPECT_EQ(rig.logCount(14, 3), 1);
}

// A read the scale acknowledges instead of answering (one that does not show its usage maps):
// the second acknowledged try ends it, and the acknowledgements are its answers: no stray is
// told, no answer is owed and waited for, and the next read takes its own answer.
TEST(Transport, AReadTheScaleAcknowledgesEndsAtItsSecondAcknowledgementWithNothingOwed)
{
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "udp");
        ScaleRig rig;
        scalesim::ScaleModel model;
        model.usageMaps = false;
        const int scale = serial ? rig.addSerialScale(1001, 0, model) : rig.addUdpScale(QStringLiteral("127.0.0.1"), model);
        ASSERT_TRUE(rig.start());
        if (serial)
            ASSERT_TRUE(rig.useSerial(tbr115200));
        else
            rig.useUdp(scale);
        rig.comm.setRetryInterval(300);
        rig.comm.setRetryCount(6);
        ASSERT_TRUE(rig.comm.ConnectScale(serial ? 1001 : ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
        fillData(rig.comm, 5);
        const QByteArray written = data256(rig.comm);
        ASSERT_TRUE(rig.comm.SendRecord(3, 7));
        const quint64 strays = rig.comm.strays();
        const qint64 waited = rig.comm.waitedMs();
        EXPECT_FALSE(req::readSub(rig.comm, req::PluMap));
        EXPECT_EQ(rig.comm.lastResult(), rcAck);
        EXPECT_EQ(rig.logCount(14, 17), 2);
        EXPECT_EQ(rig.comm.strays(), strays);
        EXPECT_EQ(rig.comm.waitedMs(), waited) << "nothing is owed after a read answered by acknowledgements";
        const std::optional<QByteArray> block = req::readBlock(rig.comm, 7, req::Rom);
        ASSERT_TRUE(block) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(*block, written);
        EXPECT_EQ(rig.logCount(14, 3), 1);
    }
}

// Acknowledgements of a read over the network: a scale that shows its usage maps, whose first
// tries of the map read are lost and answered by acknowledgements other records left behind,
// each late in its try, is read until its map comes (two such tries end no read); a scale that
// acknowledges the read itself still ends it so after a few tries, also where a stray came just
// before, when only tries after a quiet line count.
TEST(TransportUdp, OnlyAcknowledgementsThatCannotBeStraysEndARead)
{
    struct Case {
        const char *name;
        bool mapsShown;
        bool strayBefore;   // a copy of a write's acknowledgement comes just before the read
        int strayAcks;      // tries lost and answered by a stray acknowledgement, `ackMs` after them
        int ackMs;
        int result;
        int mostTries;
    };
    const Case cases[] = {
        {"strays stand in for the first two tries", true, false, 2, 100, rcData, 3},
        {"strays stand in for three tries after a stray", true, true, 3, 60, rcData, 4},
        {"a scale that acknowledges the read", false, false, 0, 0, rcAck, 2},
        {"... after a stray", false, true, 0, 0, rcAck, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        scalesim::ScaleModel model;
        model.usageMaps = c.mapsShown;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        rig.comm.setRetryInterval(300);
        rig.comm.setRetryCount(6);
        ASSERT_TRUE(rig.comm.ConnectScale(ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
        fillData(rig.comm, 5);
        const QByteArray written = data256(rig.comm);
        if (c.strayBefore)
            rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 3, 7, 1, 20));
        ASSERT_TRUE(rig.comm.SendRecord(3, 7));
        if (c.strayBefore) {
            tmk::delayMs(60);
            ASSERT_TRUE(rig.comm.SendRecord(3, 8));   // reads the copy away: a stray
        }
        if (c.strayAcks > 0)
            rig.sim.addFault(0, fault(FaultRule::StaleAck, 14, 17, c.strayAcks, c.ackMs));
        const std::optional<QByteArray> map = req::readSub(rig.comm, req::PluMap);
        EXPECT_EQ(rig.comm.lastResult() == rcAck ? rcAck : map ? rcData : rig.comm.lastResult(), c.result)
            << qPrintable(rig.comm.lastStatus());
        EXPECT_LE(rig.logCount(14, 17), c.mostTries);
        EXPECT_GE(rig.logCount(14, 17), c.result == rcData ? c.strayAcks + 1 : 2);
        const std::optional<QByteArray> block = req::readBlock(rig.comm, 7, req::Rom);
        ASSERT_TRUE(block) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(*block, written);
    }
}

// On a scale that knows the read, an acknowledgement another record left behind stands in for
// the first try's answer (the try itself lost): it is a stray, and the read is tried again a few
// answer times after it, not a whole retry interval later, and takes its data.
TEST(TransportUdp, AStrayAcknowledgementOfAReadIsFollowedByTheNextTrySoon)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.setRetryInterval(1000);
    rig.comm.setRetryCount(2);
    fillData(rig.comm, 9);
    const QByteArray written = data256(rig.comm);
    ASSERT_TRUE(rig.comm.SendRecord(3, 4));
    rig.sim.addFault(0, fault(FaultRule::StaleAck, 14, 3, 1, 0));
    const quint64 strays = rig.comm.strays();
    const std::optional<QByteArray> block = req::readBlock(rig.comm, 4, req::Rom);
    ASSERT_TRUE(block) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(*block, written);
    EXPECT_GT(rig.comm.strays(), strays);
    QList<qint64> tries;
    for (const LogEntry &e : rig.sim.log())
        if (e.length > 0 && e.command == 14 && e.address == 3)
            tries << e.ms;
    ASSERT_EQ(tries.size(), 2);
    EXPECT_LT(tries[1] - tries[0], 500) << "the next try waited for the whole retry interval";
}

TEST(TransportUdp, LateReplyOfAnEarlierTryAcknowledgesTheRecord)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.setRetryInterval(200);
    rig.sim.addFault(0, fault(FaultRule::Delay, 3, -1, 1, 300));
    EXPECT_TRUE(rig.comm.SendRecord(3, 1));
    EXPECT_EQ(rig.logCount(3), 2);
}

TEST(TransportUdp, AnAnswerThatCameBetweenTwoTriesOfTheRecordAnswersIt)
{
    // With a retry interval of a millisecond the simulated scale (which runs in this thread)
    // only gets each try while the transport runs the event loop between two tries, so every
    // answer arrives just before the next try goes out. It answers the record all the same:
    // what arrives after the exchange's first try is this record's, whichever try it answers.
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.setRetryInterval(1);
    rig.comm.setRetryCount(4);
    for (int block = 1; block <= 10; ++block) {
        fillData(rig.comm, quint8(block));
        const QByteArray written = data256(rig.comm);
        ASSERT_TRUE(rig.comm.SendRecord(3, quint16(block))) << block << ": " << qPrintable(rig.comm.lastStatus());
        rig.comm.FData.fill(0);
        rig.comm.FData[0] = quint8(block);
        ASSERT_TRUE(rig.comm.ReadRecord(14, 3)) << block << ": " << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(data256(rig.comm), written) << block;
    }
}

TEST(TransportUdp, AStaleReplyNeverAcknowledgesTheNextRecord)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.setRetryCount(0);
    // The scale acknowledges the first record twice, the second copy 50 ms late; then the
    // next record is lost.
    rig.sim.addFault(0, fault(FaultRule::LateDuplicate, 3, 1, 1, 50));
    rig.sim.addFault(0, fault(FaultRule::Drop, 3, 2));
    ASSERT_TRUE(rig.comm.SendRecord(3, 1));
    tmk::delayMs(200);   // the late copy arrives while nothing is outstanding
    EXPECT_FALSE(rig.comm.SendRecord(3, 2));
    EXPECT_EQ(rig.comm.lastResult(), rcTimeout);
}

TEST(TransportUdp, AnAnswerThatComesAfterItsExchangeEndedIsNotTheNextRecordsAnswer)
{
    // The scale's acknowledgement of record 1 arrives after the exchange gave up on it (or
    // after its retry was answered, or after an abort) while nothing is outstanding; record 2
    // is then lost on the way, so only that old acknowledgement could answer it.
    struct Case { const char *name; int retryCount; int delayMs; int abortAfterMs; bool firstOk; int firstResult; };
    const Case cases[] = {
        {"the only try timed out", 0, 250, 0, false, rcTimeout},
        {"the retry was answered", 1, 150, 0, true, rcAck},
        {"the exchange was aborted", 2, 250, 50, false, rcAborted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.addUdpScale();
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        rig.comm.setRetryCount(c.retryCount);
        rig.comm.setRetryInterval(100);
        rig.sim.addFault(0, fault(FaultRule::Delay, 3, 1, 1, c.delayMs));
        rig.sim.addFault(0, fault(FaultRule::Drop, 3, 2));
        if (c.abortAfterMs > 0)
            QTimer::singleShot(c.abortAfterMs, &rig.comm, [&] { rig.comm.Abort(); });
        EXPECT_EQ(rig.comm.SendRecord(3, 1), c.firstOk);
        EXPECT_EQ(rig.comm.lastResult(), c.firstResult);
        tmk::delayMs(c.delayMs + 100);   // the late acknowledgement is waiting now

        rig.comm.setRetryCount(0);
        EXPECT_FALSE(rig.comm.SendRecord(3, 2)) << "the late acknowledgement of record 1 was taken for record 2's";
        EXPECT_EQ(rig.comm.lastResult(), rcTimeout);
        EXPECT_TRUE(rig.comm.SendRecord(3, 3)) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(rig.logCount(3, 3), 1);
    }
}

// Records sent and read back to back, as the runs send them, while the scale answers some
// of them late or twice and loses others. Each sequence either leaves every record right or
// stops at a failure; an answer never belongs to another record.
namespace {

struct BackToBackFault {
    FaultRule::Kind kind;
    int command;
    int sub;
    int block;    // data bytes 0..1 of the record, -1 any
    int count;
    int ms;
};

struct BackToBackCase {
    const char *name;
    bool serial;
    std::vector<BackToBackFault> writeFaults;   // while blocks 1..kRecords are written
    std::vector<BackToBackFault> readFaults;    // while they are read back
};

constexpr int kBackToBackRecords = 8;

QByteArray recordData(int block)
{
    QByteArray d(256, '\0');
    for (int i = 0; i < 256; ++i)
        d[i] = char(block * 31 + i);
    return d;
}

// "ok" when every record went right, "stopped at N: why" after a failure, and "WRONG ..."
// when a record was taken as done that the scale does not hold, or a read gave another
// block's bytes.
QString runBackToBack(const BackToBackCase &c, int interval)
{
    ScaleRig rig;
    const int scale = c.serial ? rig.addSerialScale(1001) : rig.addUdpScale();
    if (!rig.start())
        return QStringLiteral("no simulator");
    if (c.serial) {
        if (!rig.useSerial(tbr115200))
            return QStringLiteral("no serial bus");
    } else {
        rig.useUdp(scale);
    }
    rig.comm.setRetryInterval(interval);
    rig.comm.setRetryCount(3);
    const auto add = [&](const std::vector<BackToBackFault> &faults) {
        rig.sim.clearFaults(scale);
        for (const BackToBackFault &f : faults) {
            FaultRule r = fault(f.kind, f.command, f.sub, f.count, f.ms);
            r.block = f.block;
            rig.sim.addFault(scale, r);
        }
    };
    if (!rig.comm.ConnectScale(c.serial ? 1001 : ParseScaleSN(QStringLiteral("127.0.0.1"), true)))
        return QStringLiteral("connect failed: ") + rig.comm.lastStatus();
    add(c.writeFaults);
    for (int b = 1; b <= kBackToBackRecords; ++b) {
        const QByteArray d = recordData(b);
        std::memcpy(rig.comm.FData.data(), d.constData(), 256);
        if (!rig.comm.SendRecord(3, quint16(b)))
            return QStringLiteral("stopped at write %1: %2").arg(b).arg(rig.comm.lastStatus());
    }
    for (int b = 1; b <= kBackToBackRecords; ++b) {
        const QByteArray held = rig.sim.withScale(scale, [b](scalesim::SimScale &s) { return s.block(scalesim::kRom, b); });
        if (held != recordData(b))
            return QStringLiteral("WRONG: block %1 acknowledged but not held").arg(b);
    }
    add(c.readFaults);
    for (int b = 1; b <= kBackToBackRecords; ++b) {
        rig.comm.FData.fill(0);
        rig.comm.FData[0] = quint8(b);
        if (!rig.comm.ReadRecord(14, 3))
            return QStringLiteral("stopped at read %1: %2").arg(b).arg(rig.comm.lastStatus());
        if (data256(rig.comm) != recordData(b))
            return QStringLiteral("WRONG: read %1 gave another block's bytes").arg(b);
    }
    return QStringLiteral("ok");
}

} // namespace

TEST(Transport, RecordsBackToBackTakeOnlyTheirOwnAnswers)
{
    using K = FaultRule;
    const int interval = 120;
    const int late = interval * 3 / 2;   // after the retry went out
    const BackToBackCase cases[] = {
        // The first try of block 4 is answered after the retry went out, and the retry is
        // answered too; block 5 is lost on its way.
        {"late answer to the first try, next write lost", false,
         {{K::Delay, 3, 4, -1, 1, late}, {K::Drop, 3, 5, -1, 1, 0}}, {}},
        {"late answer to the first try, next read lost", false, {},
         {{K::Delay, 14, 3, 4, 1, late}, {K::Drop, 14, 3, 5, 1, 0}}},
        // Both tries answered late: the first answer ends the exchange, the second is owed.
        {"both tries answered late, next write lost", false,
         {{K::Delay, 3, 4, -1, 2, late}, {K::Drop, 3, 5, -1, 1, 0}}, {}},
        // The scale answers a read twice at once (as a network that doubles a datagram); the
        // next read is lost, so only the copy could answer it.
        {"duplicate data answer, next read lost", false, {},
         {{K::LateDuplicate, 14, 3, 4, 1, 0}, {K::Drop, 14, 3, 5, 1, 0}}},
        {"duplicate data answer, nothing lost", false, {},
         {{K::LateDuplicate, 14, 3, 4, 1, 0}}},
        // The copy comes 20 ms late, while the next read, lost on its way, waits: it repeats
        // the previous read's answer.
        {"late duplicate data answer, next read lost", false, {},
         {{K::LateDuplicate, 14, 3, 4, 1, 20}, {K::Drop, 14, 3, 5, 1, 0}}},
        // An answer of the wrong kind: the copy of the last write's acknowledgement comes
        // while the first read, lost on its way, waits.
        {"doubled acknowledgement, then reads", false,
         {{K::LateDuplicate, 3, kBackToBackRecords, -1, 1, 30}}, {{K::Drop, 14, 3, 1, 1, 0}}},
        {"late answer to the first try, next write lost (serial)", true,
         {{K::Delay, 3, 4, -1, 1, late}, {K::Drop, 3, 5, -1, 1, 0}}, {}},
        {"late answer to the first try, next read lost (serial)", true, {},
         {{K::Delay, 14, 3, 4, 1, late}, {K::Drop, 14, 3, 5, 1, 0}}},
        {"both tries answered late, next write lost (serial)", true,
         {{K::Delay, 3, 4, -1, 2, late}, {K::Drop, 3, 5, -1, 1, 0}}, {}},
    };
    for (const BackToBackCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString outcome = runBackToBack(c, interval);
        EXPECT_FALSE(outcome.startsWith(QLatin1String("WRONG"))) << qPrintable(outcome);
        // With the retries these faults leave, every case ends right.
        EXPECT_EQ(outcome, QStringLiteral("ok")) << qPrintable(outcome);
    }
}

TEST(Transport, AConnectAnsweredPastTheRetryIntervalStillLetsTheScaleBeRead)
{
    // A scale busy erasing answers the connect late, after the retry went out, and the retry
    // a few milliseconds after that: neither answer is the identification read's.
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "udp");
        ScaleRig rig;
        const int scale = serial ? rig.addSerialScale(1001) : rig.addUdpScale();
        ASSERT_TRUE(rig.start());
        if (serial)
            ASSERT_TRUE(rig.useSerial(tbr115200));
        else
            rig.useUdp(scale);
        rig.comm.setRetryInterval(200);
        rig.sim.addFault(scale, fault(FaultRule::Delay, 14, 1, 1, 300));
        FaultRule retry = fault(FaultRule::Delay, 14, 1, 1, 106);
        retry.skip = 1;
        rig.sim.addFault(scale, retry);
        // The scale is still busy when the identification read comes.
        rig.sim.addFault(scale, fault(FaultRule::Delay, 14, 3, 1, 20));
        const quint32 address = serial ? 1001 : ParseScaleSN(QStringLiteral("127.0.0.1"), true);
        ASSERT_TRUE(rig.comm.ConnectScale(address)) << qPrintable(rig.comm.lastStatus());
        rig.comm.FData.fill(0);
        rig.comm.FData[0] = 0xFF;
        rig.comm.FData[1] = 0x0F;
        EXPECT_TRUE(rig.comm.ReadRecord(14, 3)) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(rig.comm.lastStatus(), QString());
    }
}

// The line counts as quiet only once it was silent for the whole quiet time: answers that keep
// coming up to the bound (copies of earlier answers, some 20 ms apart) leave it not quiet, each
// of them told as a stray; once they stop, it is quiet. On the bus as on the network.
TEST(Transport, ALineBusyUpToTheBoundIsNotQuiet)
{
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "udp");
        ScaleRig rig;
        rig.comm.setRetryInterval(200);
        const int scale = serial ? rig.addSerialScale(1001) : rig.addUdpScale(QStringLiteral("127.0.0.2"));
        ASSERT_TRUE(rig.start());
        if (serial) {
            ASSERT_TRUE(rig.useSerial(tbr115200));
            ASSERT_TRUE(rig.comm.ConnectScale(1001)) << qPrintable(rig.comm.lastStatus());
        } else {
            rig.useUdp(scale);
        }
        // A block read whose answer comes again every 30 ms, 30 times: the line is busy for
        // 900 ms, never silent for the 300 ms quiet time, and falls silent shortly before the
        // 1000 ms bound, so that the wait's last slice is shorter than the quiet time and
        // passes without traffic (that is no quiet line either).
        FaultRule copies = fault(FaultRule::LateDuplicate, 14, 3, 1, 30);
        copies.copies = 30;
        rig.sim.addFault(scale, copies);
        ASSERT_TRUE(req::readBlock(rig.comm, 100).has_value());
        const quint64 before = rig.comm.strays();
        EXPECT_EQ(rig.comm.QuietLine(300, 1000), -1);
        // It listened through the traffic instead of leaving at its first answer.
        EXPECT_GE(rig.comm.strays() - before, 10u);
        EXPECT_GE(rig.comm.QuietLine(300, 4000), 0);
        EXPECT_EQ(rig.comm.QuietLine(300, 4000), 0);
    }
}

TEST(TransportUdp, ShortAndOversizedAnswers)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    fillData(rig.comm, 11);
    const QByteArray written = data256(rig.comm);
    ASSERT_TRUE(rig.comm.SendRecord(3, 300));
    const auto askBlock300 = [&rig] {
        rig.comm.FData.fill(0);
        rig.comm.FData[0] = 300 & 0xFF;
        rig.comm.FData[1] = 300 >> 8;
        return rig.comm.ReadRecord(14, 3);
    };
    ASSERT_TRUE(askBlock300());
    EXPECT_EQ(data256(rig.comm), written);
    // A data reply shorter than a record is taken at the first try: its own bytes, then zeros
    // (nothing left of the whole answer before it).
    for (int bytes : {40, 2}) {
        SCOPED_TRACE(bytes);
        rig.sim.clearLog();
        FaultRule cut = fault(FaultRule::Short, 14, 3);
        cut.bytes = bytes;
        rig.sim.addFault(0, cut);
        ASSERT_TRUE(askBlock300()) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(rig.logCount(14, 3), 1);
        const int kept = qMax(0, bytes - wire::kDataOffset);
        EXPECT_EQ(data256(rig.comm), written.left(kept) + QByteArray(256 - kept, '\0'));
    }
    // An answer longer than a record: its first 261 bytes are the record.
    FaultRule pad = fault(FaultRule::Oversize, 14, 16);
    pad.bytes = 400;
    rig.sim.addFault(0, pad);
    ASSERT_TRUE(rig.comm.ReadRecord(14, 16));
    EXPECT_EQ(ReadBlockWord(rig.comm.FData.data(), 16), 0x1560);
}

TEST(TransportUdp, RecordsWithTheirOwnHeadOrOfTheirOwnLength)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    fillData(rig.comm, 1);
    const QByteArray head = QByteArray::fromHex("D0000004");
    ASSERT_TRUE(rig.comm.SendRecordWithHeader(head));
    const LogEntry sent = rig.sim.log().last();
    EXPECT_EQ(sent.command, 0xD0);
    EXPECT_EQ(sent.data.left(4), QByteArray::fromHex("04") + QByteArray(reinterpret_cast<const char *>(rig.comm.FData.data()), 3));
    EXPECT_TRUE(sent.sumOk);

    // A read with a head: the answer's bytes from the head's length on land in FData.
    rig.comm.FData.fill(0);
    rig.comm.FData[0] = 0xFF;   // record byte 4: the block's low byte (block FFFh, ROM)
    rig.comm.FData[1] = 0x0F;
    ASSERT_TRUE(rig.comm.ReadRecordWithHeader(QByteArray::fromHex("0E0300")));
    // Record byte 3 is data byte 0 of the identification block (00h on this model).
    EXPECT_EQ(rig.comm.FData[0], 0);

    // A 262-byte record goes as one datagram of its own length, its sum untouched.
    quint8 record[262] = {0x5F, 0x01, 0x02, 0x00};
    for (int i = 4; i < 260; ++i)
        record[i] = quint8(i);
    wire::SetRecordSum(record, 262);
    ASSERT_TRUE(rig.comm.SendRawRecord(record, 262));
    EXPECT_EQ(rig.sim.log().last().length, 262);
    EXPECT_TRUE(rig.sim.log().last().sumOk);
}

TEST(Transport, WorkForTheWaitRunsOnceAfterTheRecordLeftAndCannotChangeIt)
{
    // The scale stays silent to the first two tries, so the record goes three times. The work
    // runs once, after the first copy left (over UDP: the scale's socket has it), and what it
    // writes into the caller's record is not what goes out.
    quint8 original[wire::kRecordSize] = {3, 0x34, 0x12};
    for (int i = 3; i < wire::kSumOffset; ++i)
        original[i] = quint8(i * 5);
    wire::SetRecordSum(original);
    const QByteArray sent(reinterpret_cast<const char *>(original), wire::kRecordSize);
    quint8 record[wire::kRecordSize];
    int runs = 0;
    const auto overwrite = [&] {
        ++runs;
        std::memset(record, 0xEE, sizeof record);
    };

    {
        ScaleRig rig;   // for its transport; the scale is a bare socket answering the third try
        QUdpSocket scale;
        ASSERT_TRUE(scale.bind(QHostAddress(QStringLiteral("127.0.0.58")), 0));
        QList<QByteArray> received;
        QObject::connect(&scale, &QUdpSocket::readyRead, [&] {
            while (scale.hasPendingDatagrams()) {
                const QNetworkDatagram d = scale.receiveDatagram();
                received << d.data();
                if (received.size() == 3)
                    scale.writeDatagram(QByteArray(1, char(wire::kAck)), d.senderAddress(), quint16(d.senderPort()));
            }
        });
        rig.comm.setMode(tmTCPIP);
        ASSERT_TRUE(rig.comm.SetActive(1, QStringLiteral("127.0.0.58"), scale.localPort()));
        rig.comm.setRetryCount(2);
        rig.comm.setRetryInterval(150);
        bool hadIt = false;
        const std::function<void()> work = [&] {
            hadIt = scale.hasPendingDatagrams() || scale.waitForReadyRead(2000);
            overwrite();
        };
        std::memcpy(record, original, sizeof record);
        ASSERT_TRUE(rig.comm.SendRawRecord(record, wire::kRecordSize, work)) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(hadIt);
        EXPECT_EQ(received, QList<QByteArray>(3, sent));
    }
    {
        ScaleRig rig;
        rig.addSerialScale(1001);
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.useSerial());
        ASSERT_TRUE(rig.comm.ConnectScale(1001));
        rig.sim.addFault(0, fault(FaultRule::Silence, 3, -1, 2));
        rig.comm.setRetryCount(2);
        rig.comm.setRetryInterval(150);
        runs = 0;
        std::memcpy(record, original, sizeof record);
        ASSERT_TRUE(rig.comm.SendRawRecord(record, wire::kRecordSize, overwrite)) << qPrintable(rig.comm.lastStatus());
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(rig.logCount(3), 3);
        for (const LogEntry &e : rig.sim.log())
            if (e.command == 3) {
                EXPECT_EQ(e.data, sent.mid(3));
            }
    }
}

TEST(TransportUdp, AbortEndsTheWaitAndTheNextExchangeWorks)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.setRetryInterval(3000);
    rig.sim.addFault(0, fault(FaultRule::Silence, 3));
    QTimer::singleShot(100, &rig.comm, [&] { rig.comm.Abort(); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(rig.comm.SendRecord(3, 1));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(rig.comm.lastResult(), rcAborted);
    EXPECT_TRUE(rig.comm.SendRecord(3, 2));
}

TEST(TransportUdp, AnExchangeStartedDuringAWaitIsRefused)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.sim.addFault(0, fault(FaultRule::Delay, 3, 1, 1, 100));
    bool nested = true;
    QString nestedStatus;
    QTimer::singleShot(30, &rig.comm, [&] {
        nested = rig.comm.SendRecord(3, 2);
        nestedStatus = rig.comm.lastStatus();
    });
    EXPECT_TRUE(rig.comm.SendRecord(3, 1));
    EXPECT_EQ(rig.comm.lastStatus(), QString());
    EXPECT_FALSE(nested);
    EXPECT_TRUE(nestedStatus.contains(QStringLiteral("still running")));
    EXPECT_EQ(rig.logCount(3, 2), 0);
}

TEST(TransportUdp, TraceGoesToDebugLogEvenWhenTheSendFails)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.comm.FTraceOn = 1;
    rig.comm.FData.fill(0);
    ASSERT_TRUE(rig.comm.SendRecord(14, 2));
    const QByteArray log = rig.folder.read(QStringLiteral("DEBUG.LOG"));
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_GT(lines.size(), 8);
    EXPECT_EQ(lines[0], QByteArray("ARetryCnt=0,FRetryCount=2\r"));
    EXPECT_EQ(lines[1], QByteArray(">>>>>>Send data<<<<<<<< ARetryCnt=0\r"));
    EXPECT_EQ(lines[2], QByteArray("0E 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \r"));
    EXPECT_TRUE(log.contains("10 00 \r\n\r\nUdp1.SendBuffer-before ARetryCnt=0\r\n"));
    EXPECT_TRUE(log.contains("udp1.Binding.Readable=true\r\nudp1.Binding.Recv-ok\r\n>>>>>>Receive data<<<<<<<<\r\n02 \r\n"));
    // The data record that answers a read is not dumped; the request is.
    rig.comm.FData.fill(0);
    ASSERT_TRUE(rig.comm.ReadRecord(14, 16));
    const QByteArray readLog = rig.folder.read(QStringLiteral("DEBUG.LOG"));
    EXPECT_TRUE(readLog.contains(">>>>>>Send data<<<<<<<<"));
    EXPECT_TRUE(readLog.contains("udp1.Binding.Recv-ok"));
    EXPECT_FALSE(readLog.contains("Receive data"));

    // A host that is no address: "Send exception", aborted, and the trace still replaces the file.
    QSignalSpy shown(&rig.comm, &TScaleBusComm::sendException);
    rig.comm.SetActive(1, QStringLiteral("999.1.1.1"), 5001);
    EXPECT_FALSE(rig.comm.SendRecord(3, 1));
    EXPECT_EQ(rig.comm.lastResult(), rcAborted);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(rig.comm.lastStatus().contains(QStringLiteral("999.1.1.1")));
    EXPECT_TRUE(rig.folder.read(QStringLiteral("DEBUG.LOG")).contains("E.message="));
}

TEST(TransportUdp, HostGroupsAreDecimalAndOnlyScaleAddressesAreSentTo)
{
    ScaleRig rig;
    // Two scales on one port: 010 read as octal would be the scale at .8.
    for (const char *address : {"127.0.0.10", "127.0.0.8"}) {
        scalesim::SimScale s;
        s.udpAddress = QLatin1String(address);
        s.udpPort = 5001;
        rig.sim.addScale(s);
    }
    ASSERT_TRUE(rig.start());
    rig.comm.setMode(tmTCPIP);
    rig.comm.SetActive(1, QStringLiteral("127.000.000.010"), 5001);
    ASSERT_TRUE(rig.comm.ConnectScale(ParseScaleSN(QStringLiteral("127.000.000.010"), true)));
    ASSERT_TRUE(rig.comm.SendRecord(3, 1)) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(rig.logCount([](const LogEntry &e) { return e.scale == 0 && e.command == 3; }), 1);
    EXPECT_EQ(rig.logCount([](const LogEntry &e) { return e.scale == 1; }), 0);

    // This PC and every host of the network are no scale: nothing leaves, the user is told.
    QSignalSpy shown(&rig.comm, &TScaleBusComm::sendException);
    for (const char *host : {"0.0.0.0", "255.255.255.255", "127.0.0.256"}) {
        rig.comm.SetActive(1, QLatin1String(host), 5001);
        EXPECT_FALSE(rig.comm.SendRecord(3, 2)) << host;
        EXPECT_EQ(rig.comm.lastResult(), rcAborted) << host;
        EXPECT_TRUE(rig.comm.lastStatus().contains(QLatin1String(host))) << host;
    }
    EXPECT_EQ(shown.count(), 3);
    EXPECT_EQ(rig.logCount(3, 2), 0);
}

TEST(TransportSerial, ConnectTriesEachRateTwiceAndMovesToTheAnnouncedRate)
{
    ScaleRig rig;
    rig.addSerialScale(1001, 115200);
    rig.addSerialScale(1002, 9600);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial(tbr38400));
    rig.comm.setRetryInterval(150);

    ASSERT_TRUE(rig.comm.ConnectScale(1001)) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(rig.logCount(14, 1), 5);       // 9600, 19200, 38400, 57600 unheard; 115200 heard
    EXPECT_EQ(rig.sim.connectedScale(), 0);
    // The scale now listens at 38400, which the record announced; the port followed.
    fillData(rig.comm, 9);
    EXPECT_TRUE(rig.comm.SendRecord(3, 256)) << qPrintable(rig.comm.lastStatus());
    EXPECT_TRUE(rig.comm.DisconnectScale(1001));
    EXPECT_EQ(rig.sim.connectedScale(), -1);

    // A scale that never hears: ten sends, each rate twice, then failure.
    rig.sim.clearLog();
    rig.sim.addFault(1, fault(FaultRule::Silence, 14, 1, 0));
    EXPECT_FALSE(rig.comm.ConnectScale(1002));
    EXPECT_EQ(rig.logCount(14, 1), 10);
    EXPECT_EQ(rig.comm.lastResult(), rcTimeout);
}

TEST(TransportSerial, OnlyTheConnectedScaleOfTheBusAnswers)
{
    ScaleRig rig;
    rig.addSerialScale(1001);
    rig.addSerialScale(87654321);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial());
    rig.comm.setRetryInterval(150);

    // Nobody is connected: nobody answers.
    rig.comm.setRetryCount(0);
    EXPECT_FALSE(rig.comm.SendRecord(3, 256));
    rig.comm.setRetryCount(2);

    ASSERT_TRUE(rig.comm.ConnectScale(87654321));
    fillData(rig.comm, 3);
    const QByteArray written = data256(rig.comm);
    ASSERT_TRUE(rig.comm.SendRecord(3, 256));
    rig.comm.FData.fill(0);
    rig.comm.FData[1] = 1;   // block 256
    ASSERT_TRUE(rig.comm.ReadRecord(14, 3));
    EXPECT_EQ(data256(rig.comm), written);
    EXPECT_EQ(rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.blockCount(scalesim::kRom); }), 0);
    EXPECT_EQ(rig.sim.withScale(1, [](scalesim::SimScale &s) { return s.blockCount(scalesim::kRom); }), 1);
    // The label editor's 262-byte records cross the bus whole.
    quint8 record[262] = {0x5F, 0x01, 0x02, 0x00};
    std::memset(record + 4, 0xF7, 256);
    wire::SetRecordSum(record, 262);
    ASSERT_TRUE(rig.comm.SendRawRecord(record, 262));
    EXPECT_EQ(rig.sim.log().last().length, 262);
    EXPECT_EQ(rig.sim.log().last().data, QByteArray(reinterpret_cast<const char *>(record + 3), 259));
    ASSERT_TRUE(rig.comm.DisconnectScale(87654321));
}

TEST(TransportSerial, RefusalsWrongSumsAndCutFramesAreRetried)
{
    ScaleRig rig;
    rig.addSerialScale(1001);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial());
    rig.comm.setRetryInterval(150);
    ASSERT_TRUE(rig.comm.ConnectScale(1001));

    rig.sim.addFault(0, fault(FaultRule::Refuse, 3, -1, 2));
    EXPECT_TRUE(rig.comm.SendRecord(3, 260));
    EXPECT_EQ(rig.logCount(3), 3);

    rig.sim.addFault(0, fault(FaultRule::BadSum, 14, 16));
    FaultRule cut = fault(FaultRule::Short, 14, 16);
    cut.skip = 1;
    cut.bytes = 120;
    rig.sim.addFault(0, cut);
    rig.comm.FData.fill(0);
    ASSERT_TRUE(rig.comm.ReadRecord(14, 16)) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(rig.logCount(14, 16), 3);
    EXPECT_EQ(ReadBlockWord(rig.comm.FData.data(), 16), 0x1560);

    // Every try refused: the record fails after RetryCount + 1 sends.
    rig.sim.addFault(0, fault(FaultRule::Refuse, 3, 261, 0));
    EXPECT_FALSE(rig.comm.SendRecord(3, 261));
    EXPECT_EQ(rig.comm.lastResult(), rcRefused);
    EXPECT_EQ(rig.comm.lastStatus(), QStringLiteral("The scale refused the record"));
    EXPECT_EQ(rig.logCount(3, 261), 3);

    // A read refused at every try: each refusal waits for data that never comes, and the read
    // ends refused, not unanswered.
    rig.sim.addFault(0, fault(FaultRule::Refuse, 14, 17, 0));
    rig.comm.FData.fill(0);
    EXPECT_FALSE(rig.comm.ReadRecord(14, 17));
    EXPECT_EQ(rig.comm.lastResult(), rcRefused);
    EXPECT_EQ(rig.comm.lastStatus(), QStringLiteral("The scale refused the record"));
    EXPECT_EQ(rig.logCount(14, 17), 3);
}

TEST(TransportSerial, BroadcastCountsWhatEachScaleReceived)
{
    ScaleRig rig;
    rig.addSerialScale(1001);
    rig.addSerialScale(1002);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial());
    rig.comm.setRetryInterval(150);
    rig.comm.setBroadCastInterval(30);
    rig.comm.setBroadCast(true);
    rig.comm.FScales[0].Serial = 1001;
    rig.comm.FScales[1].Serial = 1002;
    rig.comm.FScales[3].Serial = 0;
    // The second scale misses one record.
    rig.sim.addFault(1, fault(FaultRule::Drop, 3, 257));

    ASSERT_TRUE(rig.comm.ConnectScale(0));
    EXPECT_EQ(rig.comm.FBlockCount, 0);
    for (quint16 block = 256; block < 259; ++block)
        EXPECT_TRUE(rig.comm.SendRecord(3, block));
    EXPECT_EQ(rig.comm.FBlockCount, 3);

    const int before = int(rig.sim.log().size());
    EXPECT_TRUE(rig.comm.CheckBroadcastScale(0));
    EXPECT_TRUE(rig.comm.CheckBroadcastScale(1));
    EXPECT_TRUE(rig.comm.CheckBroadcastScale(3));    // empty entry: nothing sent
    EXPECT_EQ(int(rig.sim.log().size()), before + 2);
    EXPECT_EQ(rig.comm.FScales[0].State, 1);
    EXPECT_EQ(rig.comm.FScales[0].Counter, 3);
    EXPECT_EQ(rig.comm.FScales[1].State, 3);
    EXPECT_EQ(rig.comm.FScales[1].Counter, 2);
}

TEST(TransportSerial, AbortAndAPortThatGoesAway)
{
    ScaleRig rig;
    rig.addSerialScale(1001);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial());
    rig.comm.setRetryInterval(3000);
    ASSERT_TRUE(rig.comm.ConnectScale(1001));

    rig.sim.addFault(0, fault(FaultRule::Silence, 3));
    QTimer::singleShot(100, &rig.comm, [&] { rig.comm.Abort(); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(rig.comm.SendRecord(3, 256));
    EXPECT_EQ(rig.comm.lastResult(), rcAborted);
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(rig.comm.SendRecord(3, 257));

    // The bus goes away: the record fails in bounded time with a plain status.
    rig.comm.setRetryInterval(200);
    rig.sim.unplugSerial();
    t.restart();
    EXPECT_FALSE(rig.comm.SendRecord(3, 258));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_FALSE(rig.comm.lastStatus().isEmpty());
}

TEST(TransportSerial, APortThatCannotOpenIsReported)
{
    TempFolder folder;
    TScaleBusComm comm(folder.path());
    SerialPortMap map;
    map.setDevice(3, folder.file(QStringLiteral("no-such-tty")));
    comm.setPortMap(map);
    comm.setCommName(QStringLiteral("COM3"));
    EXPECT_FALSE(comm.SetActive(1, QString(), 0));
    EXPECT_FALSE(comm.isActive());
    EXPECT_TRUE(comm.lastStatus().contains(QStringLiteral("no-such-tty")));
    // Nothing open: a send fails at once instead of waiting for a port that never sends.
    comm.setRetryCount(0);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(comm.SendRecord(3, 1));
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(SerialPortMap, DefaultsAndOverrides)
{
    TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[SerialDevices]\r\nCOM2=/tmp/bus\r\ncom12 = /dev/ttyUSB0\r\nCOMX=/dev/null\r\n");
    IniFile cfg(folder.file(QStringLiteral("SYSTEM.CFG")));
    const SerialPortMap map = SerialPortMap::fromSettings(cfg);
    EXPECT_EQ(map.devicePath(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(map.devicePath(QStringLiteral("COM2")), QStringLiteral("/tmp/bus"));
    EXPECT_EQ(map.devicePath(QStringLiteral("COM4")), QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(map.devicePath(QStringLiteral("COM12")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(map.devicePath(QStringLiteral("/dev/pts/7")), QStringLiteral("/dev/pts/7"));
}
