// Asking a scale things through the typed requests, against the simulated scale: the request
// bytes it receives (read with the simulator's own decoding), the answers, the longer wait of a
// range clear, the firmware age, one identity decoded for every model, and opening and letting
// go of one scale on the serial bus and over UDP, with the failures each step reports.
#include "scale_rig.h"

#include "core/scale_requests.h"

#include <gtest/gtest.h>

using namespace testsupport;
using M = scalesim::ScaleModel;

namespace {

M model(M::Plu plu, M::Family family = M::KN)
{
    M m;
    m.plu = plu;
    m.family = family;
    return m;
}

// Data bytes 0..n-1 of the newest logged record with this command and address.
QByteArray sent(const ScaleRig &rig, int command, int address, int n)
{
    const QList<scalesim::LogEntry> log = rig.sim.log();
    for (qsizetype i = log.size() - 1; i >= 0; --i)
        if (log[i].length > 0 && log[i].command == command && log[i].address == address)
            return log[i].data.left(n);
    return {};
}

} // namespace

TEST(ScaleIdentity, OneDecodeForEveryModel)
{
    struct Case {
        const char *name;
        M model;
        int pluType;
        const char *family;
        int messages;
        std::optional<int> stated;
        bool memory3;
        int subType;
        bool a, b, c, rebate;
        int nameLength;
    };
    M mapped = model(M::Plu1024);
    mapped.messages = M::MsgMapped;
    M stated = model(M::Plu1024);
    stated.statedMessages = 1220;
    stated.nameLength = 30;
    M kt = model(M::PluUnlimited, M::KT);
    kt.labelFlagA = false;
    kt.labelFlagC = true;
    kt.byte23 = 0;
    kt.labelMemory3 = true;
    M km = model(M::PluUnlimited, M::KM);
    km.messages = M::Msg20000;
    km.subType = 4;
    km.byte23 = 1;
    const Case cases[] = {
        {"KN 1024, mapped messages", mapped, 0, "KN", 3, std::nullopt, false, 0, true, true, false, false, 36},
        {"KN 1024, stated count", stated, 0, "KN", 0, 1220, false, 0, true, true, false, false, 30},
        // Byte 25 of the 5120 pattern is E7h: a name length of 231, as the scale states it.
        {"KN 5120", model(M::Plu5120), 1, "KN", 0, std::nullopt, false, 0, true, true, false, false, 231},
        {"KT, label memory 3, flags", kt, 2, "KT", 0, std::nullopt, true, 0, false, false, true, false, 36},
        {"KM, 20000 messages, sub-type 4", km, 2, "KM", 2, std::nullopt, false, 4, true, true, false, true, 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.model.conflict().isEmpty()) << c.model.conflict().toStdString();
        const tmk::ScaleIdentity id = tmk::decodeIdentity(c.model.identificationBlock());
        EXPECT_EQ(id.pluType, c.pluType);
        EXPECT_EQ(id.family, QLatin1String(c.family));
        EXPECT_EQ(id.messageModel, c.messages);
        EXPECT_EQ(id.statedCount, c.stated);
        EXPECT_EQ(id.labelMemory3, c.memory3);
        EXPECT_EQ(id.subType, c.subType);
        EXPECT_EQ(id.labelFlagA, c.a);
        EXPECT_EQ(id.labelFlagB, c.b);
        EXPECT_EQ(id.labelFlagC, c.c);
        EXPECT_EQ(id.newRebateTable, c.rebate);
        EXPECT_EQ(id.nameLength, c.nameLength);
        EXPECT_EQ(id.raw, c.model.identificationBlock());
    }
    // A short answer reads as if the missing bytes were 0.
    const tmk::ScaleIdentity shortBlock = tmk::decodeIdentity(QByteArray("\xAA", 1));
    EXPECT_EQ(shortBlock.messageModel, 1);
    EXPECT_EQ(shortBlock.raw.size(), 256);
}

TEST(ScaleRequests, TheScaleGetsTheNamedBytesAndTheAnswerComesBack)
{
    ScaleRig rig;
    M old = model(M::PluUnlimited, M::KM);
    old.firmwareWord = 0x155F;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), old);
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    tmk::TScaleBusComm &c = rig.comm;
    const QByteArray stored = QByteArray(255, 'b') + 'e';
    rig.sim.withScale(0, [&](scalesim::SimScale &s) { s.setBlock(scalesim::kRam, 0x1234, stored); });

    // A block of RAM: block low, high, memory; the rest 0, or the tail the caller gives.
    EXPECT_EQ(tmk::req::readBlock(c, 0x1234, tmk::req::Ram), stored);
    EXPECT_EQ(sent(rig, 14, 3, 8), QByteArray("\x34\x12\x10\0\0\0\0\0", 8));
    EXPECT_EQ(tmk::req::readBlock(c, 0x1234, tmk::req::Ram, "tail"), stored);
    EXPECT_EQ(sent(rig, 14, 3, 8), QByteArray("\x34\x12\x10tail\0", 8));
    EXPECT_EQ(tmk::req::lastData(c), stored);
    // The label area: label, block, 81h.
    ASSERT_TRUE(tmk::req::readLabelAreaBlock(c, 7, 2));
    EXPECT_EQ(sent(rig, 14, 3, 4), QByteArray("\x07\x02\x81\0", 4));

    // Who the scale is, and its firmware (below 1560h: old).
    const std::optional<tmk::ScaleIdentity> id = tmk::req::identify(c);
    ASSERT_TRUE(id);
    EXPECT_EQ(sent(rig, 14, 3, 4), QByteArray("\xFF\x0F\x00\0", 4));
    EXPECT_EQ(id->family, QStringLiteral("KM"));
    EXPECT_EQ(tmk::req::readFirmwareWord(c), std::optional<quint16>(0x155F));
    EXPECT_EQ(sent(rig, 14, 16, 4), QByteArray("\xFF\x0F\x00\0", 4));
    EXPECT_TRUE(tmk::req::isOldFirmware(0x155F));
    EXPECT_FALSE(tmk::req::isOldFirmware(0x1560));
    EXPECT_TRUE(tmk::req::isOldFirmware(std::nullopt));

    // Sub-codes with data of their own, and records of any command.
    EXPECT_TRUE(tmk::req::readSub(c, tmk::req::MessageMap, QByteArray(1, '\x03')));
    EXPECT_EQ(sent(rig, 14, 18, 2), QByteArray("\x03\0", 2));
    EXPECT_TRUE(tmk::req::sendRecord(c, 0, 40, QByteArray(300, 'p')));   // cut to 256
    EXPECT_EQ(rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.block(scalesim::kRom, 40); }), QByteArray(256, 'p'));

    // A range clear: first, last, memory. The scale answers late; the wait is longer only meanwhile.
    scalesim::FaultRule late;
    late.kind = scalesim::FaultRule::Delay;
    late.command = 14;
    late.sub = 4;
    late.ms = 700;
    late.count = 0;
    rig.sim.addFault(0, late);
    c.setRetryInterval(300);
    c.setRetryCount(0);
    EXPECT_FALSE(tmk::req::clearRange(c, 0x0200, 0x02FF, tmk::req::Rom));
    EXPECT_TRUE(tmk::req::clearRange(c, 0x0200, 0x02FF, tmk::req::Rom, 4));
    EXPECT_EQ(sent(rig, 14, 4, 6), QByteArray("\x00\x02\xFF\x02\x00\0", 6));
    EXPECT_EQ(c.retryInterval(), 300);

    // No answer: nullopt, and the firmware counts as old.
    rig.sim.clearFaults(0);
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.count = 0;
    rig.sim.addFault(0, silent);
    EXPECT_FALSE(tmk::req::readBlock(c, 1));
    EXPECT_FALSE(tmk::req::identify(c));
    EXPECT_TRUE(tmk::req::isOldFirmware(tmk::req::readFirmwareWord(c)));
    EXPECT_FALSE(c.lastStatus().isEmpty());
}

TEST(OpenScale, OpensIdentifiesAndLetsGoOnTheSerialBusAndOverUdp)
{
    ScaleRig rig;
    M kt = model(M::PluUnlimited, M::KT);
    kt.firmwareWord = 0x1600;
    rig.addSerialScale(4321, 0, kt);
    rig.addUdpScale(QStringLiteral("127.0.0.1"), model(M::Plu5120));
    ASSERT_TRUE(rig.start());
    tmk::SerialPortMap ports;
    ports.setDevice(3, rig.sim.serialDevice());
    ports.setDevice(2, rig.folder.file(QStringLiteral("no-such-port")));
    rig.comm.setPortMap(ports);
    rig.comm.setBroadCast(true);

    // The serial bus: COM3 at 115200, connect with the scale's number, identify, firmware.
    const tmk::LinkTarget onBus = tmk::LinkTarget::serial(3, 4, 4321);
    int connecting = 0;
    tmk::OpenOptions all;
    all.firmware = true;
    all.connecting = [&] {
        ++connecting;
        EXPECT_TRUE(rig.comm.isActive());
        EXPECT_EQ(rig.sim.log().size(), 0);
    };
    const tmk::OpenedScale bus = tmk::openScale(rig.comm, onBus, all);
    ASSERT_TRUE(bus.ok()) << bus.status.toStdString();
    EXPECT_EQ(connecting, 1);
    EXPECT_FALSE(rig.comm.broadCast());
    EXPECT_EQ(rig.comm.baudRate(), tmk::tbr115200);
    ASSERT_TRUE(bus.identity);
    EXPECT_EQ(bus.identity->family, QStringLiteral("KT"));
    EXPECT_EQ(bus.firmware, std::optional<quint16>(0x1600));
    EXPECT_EQ(rig.sim.connectedScale(), 0);
    EXPECT_TRUE(tmk::closeScale(rig.comm, onBus, tmk::Disconnect::Normal));
    EXPECT_EQ(rig.logCount(14, 2), 1);
    EXPECT_FALSE(rig.comm.isActive());

    // UDP: the host and port of the target; no identification asked, none read.
    rig.sim.clearLog();
    const tmk::LinkTarget net = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(1), 1234);
    tmk::OpenOptions connectOnly;
    connectOnly.identify = false;
    const tmk::OpenedScale udp = tmk::openScale(rig.comm, net, connectOnly);
    ASSERT_TRUE(udp.ok()) << udp.status.toStdString();
    EXPECT_FALSE(udp.identity);
    EXPECT_EQ(rig.comm.mode(), tmk::tmTCPIP);
    EXPECT_EQ(rig.logCount(14, 1), 1);
    EXPECT_EQ(rig.logCount(14, 3), 0);

    // A scale that stops answering: a normal disconnect fails and leaves the port to the caller;
    // a quick one tries once.
    scalesim::FaultRule silent;
    silent.kind = scalesim::FaultRule::Silence;
    silent.count = 0;
    rig.sim.addFault(1, silent);
    rig.comm.setRetryCount(2);
    EXPECT_FALSE(tmk::closeScale(rig.comm, net, tmk::Disconnect::Normal));
    rig.sim.clearLog();
    EXPECT_FALSE(tmk::closeScale(rig.comm, net, tmk::Disconnect::Quick));
    EXPECT_EQ(rig.logCount(14, 2), 1);
    EXPECT_EQ(rig.comm.retryCount(), 2);

    // Failures name their step: the connect, the identification, a target that names no scale
    // (nothing sent) and a port that does not open.
    rig.sim.clearLog();
    tmk::OpenedScale f = tmk::openScale(rig.comm, net);
    EXPECT_EQ(f.failure, tmk::OpenedScale::Failure::Connect);
    EXPECT_FALSE(f.status.isEmpty());
    rig.sim.clearFaults(1);
    silent.command = 14;
    silent.sub = 3;
    rig.sim.addFault(1, silent);
    f = tmk::openScale(rig.comm, net);
    EXPECT_EQ(f.failure, tmk::OpenedScale::Failure::Identify);
    EXPECT_FALSE(f.identity);
    rig.sim.clearLog();
    f = tmk::openScale(rig.comm, tmk::LinkTarget::fromAddressText(QStringLiteral("abc")));
    EXPECT_EQ(f.failure, tmk::OpenedScale::Failure::Port);
    EXPECT_EQ(f.status, QStringLiteral("\"abc\" is no usable scale address; nothing is sent to it."));
    EXPECT_EQ(rig.sim.log().size(), 0);
    f = tmk::openScale(rig.comm, tmk::LinkTarget::serial(2, 0, 4321));
    EXPECT_EQ(f.failure, tmk::OpenedScale::Failure::Port);
    EXPECT_TRUE(f.status.contains(QStringLiteral("COM2"))) << f.status.toStdString();
}
