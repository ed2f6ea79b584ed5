// The simulated scale: what it says about itself, how it checks what it receives, its
// memory, its command line, and the ScaleSim program driven by the real transport.
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "scale_rig.h"
#include "scale_sim/sim_options.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>
#include <chrono>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace scalesim;
using namespace testsupport;

namespace {

// Parses the spec as a UDP scale's, since a scale without a link is refused, and returns only its
// model; a failed parse is reported but still returns the model as it stood.
ScaleModel model(const QString &spec)
{
    SimScale s;
    QString error;
    EXPECT_TRUE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,") + spec, &s, &error)) << qPrintable(error);
    return s.model;
}

// Data longer than 256 bytes is cut and shorter data padded with zeros, then BuildRecord makes a
// whole wire record of kRecordSize bytes around it.
QByteArray record(quint8 command, quint16 address, const QByteArray &data = {})
{
    quint8 d[256] = {};
    std::memcpy(d, data.constData(), size_t(qMin<qsizetype>(data.size(), 256)));
    quint8 r[tmk::wire::kRecordSize];
    tmk::wire::BuildRecord(r, command, address, d);
    return QByteArray(reinterpret_cast<const char *>(r), tmk::wire::kRecordSize);
}

} // namespace

TEST(ScaleSimModel, IdentificationBlocks)
{
    struct Case { const char *spec; const char *hexAt0; int byte8; int byte9; int byte25; };
    // Bytes 0..7 as hex, then bytes 8, 9 and 25.
    const Case cases[] = {
        {"plu=1024", "0000000000000000", 0x00, 0x00, 0},
        {"plu=1024,messages=1221", "AA00000000000000", 0x00, 0x00, 0},
        {"plu=1024,messages=mapped,name=30", "0000000000000000", 0x02, 0x00, 30},
        {"plu=5120,messages=1221", "AAFFFEFDFCFBFAF9", 0xF8, 0xF7, 0xE7},
        {"plu=unlimited,family=KT", "004B4E312E303000", 'P', 0x00, 0},
        {"plu=unlimited,family=KM,messages=20000", "AA4B4E312E3030AA", 0x00, 0x00, 0},
        {"plu=unlimited,subtype=4,stated=1220", "004B4E312E303000", 0x75, 0xAB, 0},
        {"plu=1024,subtype=3", "0000000000000000", 0x12, 0x00, 0},
    };
    // Byte 8 is where several choices meet: mapped messages set it to 02h, family KT to 'P',
    // subtype 3 to 12h and subtype 4 to 75h, which is why combinations of them are refused in the
    // next test.
    for (const auto &c : cases) {
        const QByteArray b = model(QString::fromLatin1(c.spec)).identificationBlock();
        ASSERT_EQ(b.size(), 256);
        EXPECT_EQ(b.left(8).toHex().toUpper(), QByteArray(c.hexAt0)) << c.spec;
        EXPECT_EQ(quint8(b[8]), c.byte8) << c.spec;
        EXPECT_EQ(quint8(b[9]), c.byte9) << c.spec;
        EXPECT_EQ(quint8(b[25]), c.byte25) << c.spec;
    }
    // stated= is stored as the word at offset 10, read back with the transport's own
    // ReadBlockWord.
    const QByteArray stated = model(QStringLiteral("plu=unlimited,stated=1220")).identificationBlock();
    EXPECT_EQ(tmk::ReadBlockWord(reinterpret_cast<const quint8 *>(stated.constData()), 10), 1220);
    // With flaga=0, flagc=1 and byte23=1, bytes 22..24 come out as 01 01 AC.
    const QByteArray flags = model(QStringLiteral("plu=unlimited,family=KT,flaga=0,flagc=1,byte23=1")).identificationBlock();
    EXPECT_EQ(flags.mid(22, 3), QByteArray::fromHex("0101AC"));
}

TEST(ScaleSimModel, ChoicesThatDoNotFitOneBlockAreRefused)
{
    const char *bad[] = {
        "plu=unlimited,family=KT,messages=mapped",   // byte 8 twice
        "plu=1024,subtype=4,messages=mapped",
        "plu=5120,stated=100",                       // the 5120 block is the fixed pattern
        "plu=1024,family=KT",
        "plu=1024,subtype=5",
        "plu=2048",
        "colour=red",
    };
    // Each refusal must come with a message, not only a false.
    for (const char *spec : bad) {
        SimScale s;
        QString error;
        EXPECT_FALSE(SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,") + QLatin1String(spec), &s, &error)) << spec;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ScaleSimOptions, CommandLine)
{
    SimOptions o;
    QString error;
    ASSERT_TRUE(o.parse({QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.5:6001,plu=5120"),
                         QStringLiteral("--scale"), QStringLiteral("sn=1001,rate=115200"),
                         QStringLiteral("--fault"), QStringLiteral("scale=1,kind=delay,cmd=14,sub=3,ms=900,skip=2,count=0"),
                         QStringLiteral("--serial-link"), QStringLiteral("/tmp/x"), QStringLiteral("--throttle")},
                        &error)) << qPrintable(error);
    // The udp=address:port form sets both fields; the sn= scale is a serial one with its own line
    // rate.
    ASSERT_EQ(o.scales.size(), 2);
    EXPECT_EQ(o.scales[0].udpAddress, QStringLiteral("127.0.0.5"));
    EXPECT_EQ(o.scales[0].udpPort, 6001);
    EXPECT_EQ(o.scales[0].model.plu, ScaleModel::Plu5120);
    EXPECT_EQ(o.scales[1].serial, 1001);
    EXPECT_EQ(o.scales[1].lineRate, 115200);
    ASSERT_EQ(o.faults.size(), 1);
    // scale=1 ties the fault to the second --scale, counted from 0.
    EXPECT_EQ(o.faults[0].first, 1);
    const FaultRule &f = o.faults[0].second;
    EXPECT_EQ(f.kind, FaultRule::Delay);
    EXPECT_EQ(f.command, 14);
    EXPECT_EQ(f.sub, 3);
    EXPECT_EQ(f.ms, 900);
    EXPECT_EQ(f.skip, 2);
    EXPECT_EQ(f.count, 0);
    EXPECT_TRUE(o.serialBus);
    EXPECT_TRUE(o.throttle);

    // Besides the commented ones: an empty command line, a --scale with nothing after it, an
    // unknown fault kind, a fault for scale 3 when only scale 0 exists, and an unknown option.
    const QStringList bad[] = {
        {},
        {QStringLiteral("--scale")},
        {QStringLiteral("--scale"), QStringLiteral("plu=1024")},                    // no link
        {QStringLiteral("--scale"), QStringLiteral("sn=123456789")},                // nine digits
        {QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.1"), QStringLiteral("--fault"), QStringLiteral("kind=melt")},
        {QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.1"), QStringLiteral("--fault"), QStringLiteral("scale=3,kind=drop")},
        {QStringLiteral("--bogus")},
    };
    for (const QStringList &args : bad) {
        SimOptions b;
        QString e;
        EXPECT_FALSE(b.parse(args, &e)) << qPrintable(args.join(u' '));
        EXPECT_FALSE(e.isEmpty());
    }
}

TEST(ScaleSimMemory, BlocksReadBackAndRangesClear)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    auto &comm = rig.comm;
    // A block read is command 14 address 3 with the block number little-endian in bytes 0..1 and
    // the memory in byte 2, so block 700 goes as BC 02.
    const auto readBlock = [&](int block, int memory) {
        comm.FData.fill(0);
        comm.FData[0] = quint8(block);
        comm.FData[1] = quint8(block >> 8);
        comm.FData[2] = quint8(memory);
        EXPECT_TRUE(comm.ReadRecord(14, 3));
        return QByteArray(reinterpret_cast<const char *>(comm.FData.data()), 256);
    };
    // Never written: erased.
    EXPECT_EQ(readBlock(700, kRom), QByteArray(256, char(0xFF)));
    // Command 1 writes the block named by its address, each filled with the low byte of its
    // number, so block 513 holds 01h throughout.
    for (int block = 512; block < 516; ++block) {
        comm.FData.fill(quint8(block));
        ASSERT_TRUE(comm.SendRecord(1, quint16(block)));
    }
    EXPECT_EQ(readBlock(513, kRom), QByteArray(256, char(513 & 0xFF)));
    EXPECT_EQ(readBlock(513, kRam), QByteArray(256, char(0xFF)));   // another memory
    // Clear 513..514 of the ROM.
    comm.FData.fill(0);
    comm.FData[0] = 0x01; comm.FData[1] = 0x02;   // 513
    comm.FData[2] = 0x02; comm.FData[3] = 0x02;   // 514
    // Command 14 address 4 clears from the first word to the second with both ends included, as
    // 513 and 514 both read back erased while 512 and 515 keep their data.
    ASSERT_TRUE(comm.SendRecord(14, 4));
    EXPECT_EQ(readBlock(512, kRom), QByteArray(256, char(512 & 0xFF)));
    EXPECT_EQ(readBlock(513, kRom), QByteArray(256, char(0xFF)));
    EXPECT_EQ(readBlock(514, kRom), QByteArray(256, char(0xFF)));
    EXPECT_EQ(readBlock(515, kRom), QByteArray(256, char(515 & 0xFF)));
    // A command of its own area keeps its blocks apart from the ROM.
    comm.FData.fill(0x11);
    // Command 146 lands in commandArea(146) block 0, checked in the scale's memory directly rather
    // than through a read.
    ASSERT_TRUE(comm.SendRecord(146, 0));
    EXPECT_EQ(rig.sim.withScale(0, [](SimScale &s) { return s.block(commandArea(146), 0); }), QByteArray(256, char(0x11)));
    // Every record is in the log.
    EXPECT_EQ(rig.logCount(1), 4);
    // Seven reads; the three answered as an earlier read of another block was (erased, like
    // block 700) were asked for once more.
    EXPECT_EQ(rig.logCount(14, 3), 10);
}

TEST(ScaleSimChecks, GarbledRecordsGetNoAnswerAndWrongSumsAreRefused)
{
    ScaleRig rig;
    rig.addUdpScale();
    rig.addSerialScale(1001);
    ASSERT_TRUE(rig.start());

    // UDP: a datagram of no record length is ignored; a wrong sum is refused.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QHostAddress scale(QStringLiteral("127.0.0.1"));
    const quint16 port = rig.sim.udpPort(0);
    // A 100-byte datagram has no record length and gets no answer, so the first datagram to arrive
    // is the refusal of the next one.
    peer.writeDatagram(QByteArray(100, 'x'), scale, port);
    QByteArray bad = record(3, 1);
    // Flipping one bit of byte 100 keeps the length but breaks the sum, which the scale answers
    // with the single byte 55h.
    bad[100] = char(bad[100] ^ 1);
    peer.writeDatagram(bad, scale, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingDatagrams(); }, 10000));
    EXPECT_EQ(peer.receiveDatagram().data(), QByteArray(1, char(0x55)));
    // The short datagram is the one logged as garbled; the wrong sum was refused instead.
    EXPECT_EQ(rig.logCount([](const LogEntry &e) { return e.outcome == QLatin1String("garbled") && e.link == QLatin1String("udp"); }), 1);

    // Serial: connect the scale with a good frame, then a frame broken by a byte without its
    // top bit, then a good frame with a wrong sum.
    const int fd = ::open(rig.sim.serialDevice().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The device is opened non-blocking, so readSome returns at once when nothing is waiting.
    ASSERT_GE(fd, 0);
    QByteArray answer;
    // Clears the last answer before writing, so each collect sees only what came after this send;
    // a short write fails the test.
    const auto send = [&](const QByteArray &bytes) {
        answer.clear();
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    };
    // Reads the answer until it has `size` bytes, then a little longer so that a byte too many
    // shows; `size` 0 listens a while for an answer that must not come.
    const auto collect = [&](int size) {
        const auto readSome = [&] {
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                answer.append(buf, n);
        };
        (void)QTest::qWaitFor([&] { readSome(); return size > 0 && answer.size() >= size; }, size > 0 ? 10000 : 300);
        (void)QTest::qWaitFor([&] { readSome(); return false; }, 100);
    };
    // Wraps a record in the serial framing and returns just the n bytes EncodeFrame wrote.
    const auto frame = [](const QByteArray &rec) {
        quint8 f[400];
        const int n = tmk::wire::EncodeFrame(reinterpret_cast<const quint8 *>(rec.constData()), int(rec.size()), f);
        return QByteArray(reinterpret_cast<const char *>(f), n);
    };
    // The connect record carries the serial number 1001 as four BCD bytes, sent as command 14
    // address 1; the scale answers 02h.
    quint8 sn[4];
    tmk::wire::PutSerialBcd(1001, sn);
    send(frame(record(14, 1, QByteArray(reinterpret_cast<const char *>(sn), 4))));
    collect(1);
    EXPECT_EQ(answer, QByteArray(1, char(0x02)));
    QByteArray broken = frame(record(3, 1));
    broken[40] = 0x11;
    send(broken);
    collect(0);
    EXPECT_TRUE(answer.isEmpty());
    QByteArray wrongSum = record(3, 1);
    // Changing byte 259 leaves the framing good but the sum wrong, so the scale refuses with 55h
    // as it does on UDP.
    wrongSum[259] = char(wrongSum[259] + 1);
    send(frame(wrongSum));
    collect(1);
    EXPECT_EQ(answer, QByteArray(1, char(0x55)));
    // A data answer is a 301-byte frame.
    QByteArray read = QByteArray::fromHex("FF0F00");
    // Block FFFh of memory 0, sent little-endian as FF 0F 00; the answer frame starts with 03h and
    // ends with 04h at byte 300.
    send(frame(record(14, 3, read)));
    collect(tmk::wire::kReplyFrameSize);
    ASSERT_EQ(answer.size(), tmk::wire::kReplyFrameSize);
    EXPECT_EQ(quint8(answer[0]), 0x03);
    EXPECT_EQ(quint8(answer[300]), 0x04);
    ::close(fd);
    // Only the frame with a byte lacking its top bit counts as garbled on the serial link; the
    // wrong sum does not.
    EXPECT_EQ(rig.logCount([](const LogEntry &e) { return e.outcome == QLatin1String("garbled") && e.link == QLatin1String("serial"); }), 1);
}

// Two simulators never share an address and port: a second one waits (boundedly) until the
// first lets it go, or fails at once naming it when told not to wait.
TEST(ScaleSimLinks, AFixedAddressIsNeverShared)
{
    SimScale s;
    s.udpAddress = QStringLiteral("127.0.154.1");
    s.udpPort = 5001;
    auto first = std::make_unique<SimulatorThread>();
    ASSERT_TRUE(first->start([&](Simulator &sim) { sim.addScale(s); }));

    // A bind wait of 0 makes start fail at once, and the message names the taken address and port.
    Simulator noWait;
    noWait.setBindWait(0);
    noWait.addScale(s);
    QString error;
    EXPECT_FALSE(noWait.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.154.1:5001"))) << error.toStdString();

    Simulator second;
    second.setBindWait(10000);
    second.addScale(s);
    // Frees the address 300 ms in, by destroying the first simulator from another thread while
    // second.start is still waiting on this one.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.reset();
    });
    QElapsedTimer waited;
    waited.start();
    const bool started = second.start(&error);
    release.join();
    EXPECT_TRUE(started) << error.toStdString();
    // At least 250 ms shows that start waited for the release rather than failing at once.
    EXPECT_GE(waited.elapsed(), 250);
    // The second simulator gets the fixed port itself, not another one.
    EXPECT_EQ(second.udpPort(0), 5001);
}

// A PC that stops reading the bus costs the simulator (here on the test's own thread) one
// bounded wait; the answers after it are dropped at once and logged.
TEST(ScaleSimLinks, AnswersTheBusDoesNotTakeAreDroppedAfterABoundedWait)
{
    ScaleRig rig;
    rig.addSerialScale(1001);
    ASSERT_TRUE(rig.start());
    const int fd = ::open(rig.sim.serialDevice().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const auto frame = [](const QByteArray &rec) {
        quint8 f[400];
        const int n = tmk::wire::EncodeFrame(reinterpret_cast<const quint8 *>(rec.constData()), int(rec.size()), f);
        return QByteArray(reinterpret_cast<const char *>(f), n);
    };
    quint8 sn[4];
    tmk::wire::PutSerialBcd(1001, sn);
    const QByteArray connect = frame(record(14, 1, QByteArray(reinterpret_cast<const char *>(sn), 4)));
    const QByteArray read = frame(record(14, 3, QByteArray::fromHex("FF0F00")));
    // As in the checks test, the connect record goes first, then the reads of block FFFh.
    ASSERT_EQ(::write(fd, connect.constData(), size_t(connect.size())), connect.size());
    const auto lost = [&] {
        return rig.logCount([](const LogEntry &e) { return e.outcome.startsWith(QLatin1String("answer lost")); });
    };
    // Data answers of 301 bytes, never read, until the line is full and more are asked for.
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    // Nothing reads fd, so answers pile up until the line is full; after that the scale logs each
    // answer it drops, and the loop stops at 20 such entries or after 30 s.
    while (lost() < 20 && clock.elapsed() < 30000) {
        if (::write(fd, read.constData(), size_t(read.size())) == read.size())
            ++sent;
        // The simulator runs on this thread, so qWait is what lets it take the written reads and
        // try its answers.
        QTest::qWait(1);
    }
    ::close(fd);
    EXPECT_GE(lost(), 20) << sent << " reads sent";
    // Under 15 s for 20 losses shows that only one bounded wait was spent, not one per answer.
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST(ScaleSimProgram, ServesScalesOnTheDefaultPortAndABusLink)
{
    TempFolder folder;
    const QString link = folder.file(QStringLiteral("bus"));
    const QString logFile = folder.file(QStringLiteral("records.log"));
    QProcess sim;
    // Runs the ScaleSim program itself, with scales 0 and 1 on UDP, scale 2 on the serial link,
    // and scale 1 refusing command 3.
    sim.setProgram(programBinDir() + QStringLiteral("/ScaleSim"));
    sim.setArguments({QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.201,plu=5120,messages=1221"),
                      QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.202,plu=unlimited,family=KT"),
                      QStringLiteral("--scale"), QStringLiteral("sn=4321"),
                      QStringLiteral("--fault"), QStringLiteral("scale=1,kind=refuse,cmd=3"),
                      QStringLiteral("--serial-link"), link, QStringLiteral("--log"), logFile});
    sim.start();
    ASSERT_TRUE(sim.waitForStarted(10000));
    // Waits for ready on standard output or for the program to exit; the next check tells which,
    // showing its error output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.readAllStandardOutput().contains("ready") || sim.state() != QProcess::Running; }, 20000));
    ASSERT_EQ(sim.state(), QProcess::Running) << sim.readAllStandardError().constData();

    tmk::TScaleBusComm comm(folder.path());
    comm.setRetryInterval(500);
    comm.setMode(tmk::tmTCPIP);
    // SetActive on port 5001, the default the specs above leave unnamed, then connects by the
    // serial ParseScaleSN makes of the host and reads block FFFh.
    const auto identify = [&](const QString &host) {
        comm.SetActive(1, host, 5001);
        EXPECT_TRUE(comm.ConnectScale(tmk::ParseScaleSN(host, true))) << qPrintable(comm.lastStatus());
        comm.FData.fill(0);
        comm.FData[0] = 0xFF;
        comm.FData[1] = 0x0F;
        EXPECT_TRUE(comm.ReadRecord(14, 3));
        return QByteArray(reinterpret_cast<const char *>(comm.FData.data()), 8);
    };
    // The first 8 bytes match the identification cases above for plu=5120,messages=1221 and for
    // plu=unlimited,family=KT.
    EXPECT_EQ(identify(QStringLiteral("127.0.0.201")), QByteArray::fromHex("AAFFFEFDFCFBFAF9"));
    EXPECT_EQ(identify(QStringLiteral("127.0.0.202")), QByteArray::fromHex("004B4E312E303000"));
    EXPECT_FALSE(comm.SendRecord(3, 256));   // this one refuses font blocks
    EXPECT_EQ(comm.lastResult(), tmk::rcRefused);

    // Switches to serial mode; the port map makes COM2 the link file the program serves.
    comm.setMode(tmk::tmCOM);
    tmk::SerialPortMap map;
    map.setDevice(2, link);
    comm.setPortMap(map);
    comm.setCommName(QStringLiteral("COM2"));
    ASSERT_TRUE(comm.SetActive(1, QString(), 0)) << qPrintable(comm.lastStatus());
    EXPECT_TRUE(comm.ConnectScale(4321));
    EXPECT_TRUE(comm.DisconnectScale(4321));
    comm.SetActive(0, QString(), 0);

    // Once the program has finished, the log names the serial connect and the refused font-block
    // write once each.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    const QByteArray log = folder.read(QStringLiteral("records.log"));
    EXPECT_EQ(log.count("scale 2 serial cmd 14 addr 1 len 261 sum ok -> ack"), 1) << log.constData();
    EXPECT_EQ(log.count("scale 1 udp cmd 3 addr 256 len 261 sum ok -> nak (refuse)"), 1) << log.constData();
    EXPECT_FALSE(QFileInfo::exists(link));   // the link goes with the program
}
