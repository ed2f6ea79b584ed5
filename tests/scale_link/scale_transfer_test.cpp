// Identification into the scale profile, range clears and the image sender, end to end against
// simulated scales over UDP and over the serial bus.
#include "core/scale_packing.h"
#include "recording_report.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_rig.h"
#include "scale_sim/sim_options.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk5824;
using namespace testsupport;
using scalesim::FaultRule;
using scalesim::LogEntry;

namespace {

QByteArray modelBlock(const char *spec)
{
    scalesim::SimScale s;
    QString error;
    EXPECT_TRUE(scalesim::SimOptions::parseScale(QStringLiteral("udp=127.0.0.1,") + QLatin1String(spec), &s, &error))
        << qPrintable(error);
    return s.model.identificationBlock();
}

QByteArray withBytes(QByteArray block, std::initializer_list<std::pair<int, int>> bytes)
{
    for (const auto &[at, value] : bytes)
        block[at] = char(value);
    return block;
}

struct TransferRig : ScaleRig {
    RecordingReport report;
    ScaleProfile profile;
    tmk::MemoryMap map;
    ScaleTransfer transfer{comm, profile, report, folder.path(), map};

    QList<LogEntry> records(int command) const
    {
        QList<LogEntry> out;
        for (const auto &e : sim.log())
            if (e.length > 0 && e.command == command)
                out << e;
        return out;
    }
};

FaultRule fault(FaultRule::Kind kind, int command, int sub = -1, int skip = 0)
{
    FaultRule f;
    f.kind = kind;
    f.command = command;
    f.sub = sub;
    f.skip = skip;
    return f;
}

QByteArray fileRecord(quint8 command, quint16 address, char fill)
{
    QByteArray r(261, fill);
    r[0] = char(command);
    r[1] = char(address);
    r[2] = char(address >> 8);
    return r;
}

} // namespace

TEST(ScaleProfile, DerivedFromTheIdentificationBlock)
{
    const QByteArray kn1024 = modelBlock("plu=1024");
    const QByteArray kn5120 = modelBlock("plu=5120");
    const QByteArray unlimited = modelBlock("plu=unlimited,family=KM");
    struct Case {
        QByteArray block;
        int pluType, messageType, subType;
        const char *family;
        int nameLength, lfzkLimit;
        bool stated;
        int count;
    };
    const Case cases[] = {
        {kn1024, 0, 0, 0, "KN", 36, 1500, false, 0},
        {kn5120, 1, 0, 0, "KN", 231, 4000, false, 0},   // the pattern's byte 25 is E7h
        {modelBlock("plu=unlimited,family=KT"), 2, 0, 0, "KT", 36, 1500, false, 0},
        {withBytes(unlimited, {{8, 0x02}}), 2, 3, 0, "KM", 36, 1500, false, 0},
        {withBytes(kn1024, {{0, 0xAA}, {7, 0xAA}}), 0, 2, 0, "KN", 36, 1500, false, 0},
        {withBytes(kn1024, {{0, 0xAA}}), 0, 1, 0, "KN", 36, 1500, false, 0},
        {withBytes(kn1024, {{0, 0xAA}, {8, 0x02}}), 0, 3, 0, "KN", 36, 1500, false, 0},
        {withBytes(kn1024, {{9, 0xAB}, {10, 0x04}, {11, 0xC4}}), 0, 0, 0, "KN", 36, 1500, true, 1220},
        {withBytes(kn1024, {{25, 30}}), 0, 0, 0, "KN", 30, 1500, false, 0},
        {withBytes(unlimited, {{8, 0x75}}), 2, 0, 4, "KM", 36, 1500, false, 0},
        {withBytes(kn1024, {{8, 0x12}}), 0, 0, 3, "KN", 36, 1500, false, 0},
    };
    for (const auto &c : cases) {
        // The previous scale had sub-type 4, a stated count and a short name: none of it stays.
        ScaleProfile p;
        p.SubType = 4;
        p.CountStated = true;
        p.NameLength = 20;
        ApplyIdentification(p, c.block, 4000);
        const QByteArray id = c.block.left(12).toHex();
        EXPECT_EQ(p.PluType, c.pluType) << id.constData();
        EXPECT_EQ(p.MessageType, c.messageType) << id.constData();
        EXPECT_EQ(p.SubType, c.subType) << id.constData();
        EXPECT_EQ(p.Family, QLatin1String(c.family)) << id.constData();
        EXPECT_EQ(p.NameLength, c.nameLength) << id.constData();
        EXPECT_EQ(p.LfzkLimit, c.lfzkLimit) << id.constData();
        EXPECT_EQ(p.CountStated, c.stated) << id.constData();
        if (c.stated) {
            EXPECT_EQ(p.MessageCount, c.count);
        }
    }
    // Label flags: byte 22 = 01h clears A; KT takes B from bit 0 of byte 23, the others set it;
    // byte 24 = ACh sets C.
    ScaleProfile p;
    ApplyIdentification(p, withBytes(modelBlock("plu=unlimited,family=KT"), {{22, 1}, {23, 2}, {24, 0xAC}}), 10);
    EXPECT_FALSE(p.LabelFlagA);
    EXPECT_FALSE(p.LabelFlagB);
    EXPECT_TRUE(p.LabelFlagC);
    ApplyIdentification(p, withBytes(kn1024, {{23, 0}}), 10);
    EXPECT_TRUE(p.LabelFlagA);
    EXPECT_TRUE(p.LabelFlagB);
    EXPECT_FALSE(p.LabelFlagC);
}

TEST(ScaleProfile, IdentifiesScalesOverUdpAndTheSerialBus)
{
    TransferRig rig;
    scalesim::ScaleModel kn5120;
    kn5120.plu = scalesim::ScaleModel::Plu5120;
    kn5120.messages = scalesim::ScaleModel::Msg1221;
    rig.addUdpScale(QStringLiteral("127.0.0.3"), kn5120);
    scalesim::ScaleModel stated;
    stated.plu = scalesim::ScaleModel::PluUnlimited;
    stated.family = scalesim::ScaleModel::KM;
    stated.statedMessages = 1220;
    stated.firmwareWord = 0x1500;
    rig.addSerialScale(2002, 0, stated);
    ASSERT_TRUE(rig.start());
    rig.transfer.setLfzkListCount(2000);

    rig.useUdp(0);
    ASSERT_TRUE(rig.comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.3"), true)));
    ASSERT_TRUE(rig.transfer.IdentifyScale());
    EXPECT_EQ(rig.profile.PluType, kPluType5120);
    EXPECT_EQ(rig.profile.LfzkLimit, 2000);
    EXPECT_EQ(rig.report.all, QStringList({QStringLiteral("Scale PLU Type: 5120 PLU"), QStringLiteral("Scale Message Type: 1221 Message")}));
    EXPECT_FALSE(rig.transfer.IsOldScaleFirmware());

    ASSERT_TRUE(rig.useSerial());
    rig.report.all.clear();
    ASSERT_TRUE(rig.comm.ConnectScale(2002));
    ASSERT_TRUE(rig.transfer.IdentifyScale());
    EXPECT_EQ(rig.profile.PluType, kPluTypeNoLimit);
    EXPECT_EQ(rig.profile.Family, QStringLiteral("KM"));
    EXPECT_EQ(rig.report.all, QStringList({QStringLiteral("Scale PLU Type: No Limit"), QStringLiteral("Scale Message Type: 197 Message"),
                                           QStringLiteral("Scale Message Type: 1220 Message")}));
    EXPECT_TRUE(rig.transfer.IsOldScaleFirmware());
    EXPECT_TRUE(rig.profile.OldFirmware);

    // No answer: false, the profile kept but for the name length; old firmware assumed.
    rig.sim.addFault(1, fault(FaultRule::Silence, 14));
    rig.sim.addFault(1, fault(FaultRule::Silence, 14));
    rig.sim.addFault(1, fault(FaultRule::Silence, 14));
    rig.profile.NameLength = 30;
    EXPECT_FALSE(rig.transfer.IdentifyScale());
    EXPECT_EQ(rig.profile.NameLength, 36);
    EXPECT_EQ(rig.profile.PluType, kPluTypeNoLimit);
    rig.comm.setRetryCount(0);
    rig.sim.addFault(1, fault(FaultRule::Silence, 14, 16));
    EXPECT_TRUE(rig.transfer.IsOldScaleFirmware());
}

TEST(ScaleImages, RecordFilesGoAsTheyStandWithANewSum)
{
    TransferRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    // Two whole records and one cut short; the stored sums are nonsense.
    QByteArray file = fileRecord(1, 512, 0x11) + fileRecord(1, 513, 0x22) + fileRecord(1, 514, 0x33).left(100);
    rig.folder.write(QStringLiteral("plu.usr"), file);
    ASSERT_TRUE(rig.transfer.SendImageFile(ImgPlu + 128));   // bit 7 ignored, name found whatever its case
    const QList<LogEntry> sent = rig.records(1);
    ASSERT_EQ(sent.size(), 3);
    for (const LogEntry &e : sent)
        EXPECT_TRUE(e.sumOk);
    EXPECT_EQ(sent[2].address, 514);
    EXPECT_EQ(sent[2].data.left(256), QByteArray(97, 0x33) + QByteArray(159, '\0'));
    EXPECT_EQ(rig.report.counts, QStringList({QStringLiteral("PLU(1/3)"), QStringLiteral("PLU(2/3)"), QStringLiteral("PLU(3/3)")}));

    // Missing and empty files send nothing and succeed.
    rig.folder.write(QStringLiteral("MES.USR"), QByteArray());
    EXPECT_TRUE(rig.transfer.SendImageFile(ImgMessage));
    EXPECT_TRUE(rig.transfer.SendImageFile(ImgLabelD0));
    EXPECT_EQ(rig.records(2).size(), 0);

    // A refused record ends the file with false.
    rig.sim.addFault(0, fault(FaultRule::Refuse, 1, 513));
    rig.sim.clearLog();
    EXPECT_FALSE(rig.transfer.SendImageFile(ImgPlu));
    EXPECT_EQ(rig.records(1).size(), 2);
}

TEST(ScaleImages, RawImagesGoInBlocksAtTheirBase)
{
    TransferRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    rig.folder.write(QStringLiteral("USER.FNT"), QByteArray(600, 0x44));
    rig.folder.write(QStringLiteral("MAPPED.USR"), QByteArray(300, 0x55));
    rig.folder.write(QStringLiteral("IM.BIN"), QByteArray(256, 0x66));
    rig.folder.write(QStringLiteral("12X24.FNT"), QByteArray(256, 0x77));
    rig.folder.write(QStringLiteral("LFZK.FNT"), QByteArray(256, 0x78));
    const auto addresses = [&](int command) {
        QList<int> out;
        for (const LogEntry &e : rig.records(command))
            out << e.address;
        rig.sim.clearLog();
        return out;
    };

    rig.profile.PluType = kPluType1024;
    rig.transfer.setUserGlyphsOnScale(10);                  // 720 bytes in: 2 blocks on
    ASSERT_TRUE(rig.transfer.SendImageFile(ImgUserFont));
    EXPECT_EQ(addresses(7), QList<int>({2050, 2051, 2052}));
    ASSERT_TRUE(rig.transfer.SendImageFile(ImgMapped));     // always six blocks at 0..5
    EXPECT_EQ(addresses(119), QList<int>({0, 1, 2, 3, 4, 5}));
    ASSERT_TRUE(rig.transfer.SendImageFile(ImgInputMethod));
    EXPECT_EQ(addresses(0), QList<int>({3984}));   // "IM", clear of label D1's pictures
    ASSERT_TRUE(rig.transfer.SendImageFile(Img12x24));      // not for this scale
    EXPECT_EQ(addresses(6), QList<int>());
    ASSERT_TRUE(rig.transfer.SendImageFile(ImgLfzk));
    EXPECT_EQ(addresses(7), QList<int>({2560}));

    rig.profile.PluType = kPluTypeNoLimit;
    rig.profile.Family = QStringLiteral("KT");
    ASSERT_TRUE(rig.transfer.SendImageFile(ImgInputMethod));
    EXPECT_EQ(addresses(0), QList<int>({0}));
    ASSERT_TRUE(rig.transfer.SendImageFile(Img12x24));
    EXPECT_EQ(addresses(6), QList<int>({0}));
    ASSERT_TRUE(rig.transfer.SendImageFile(ImgLfzk));
    EXPECT_EQ(addresses(7), QList<int>({2048}));
    EXPECT_EQ(rig.sim.withScale(0, [](scalesim::SimScale &s) { return s.block(scalesim::commandArea(119), 1); }),
              QByteArray(44, 0x55) + QByteArray(212, '\0'));

    // An image that would run past block 65535 is not sent at all (it would wrap onto block 0).
    tmk::MemoryMap high;
    high.lfzk = 65535;
    ScaleTransfer edge(rig.comm, rig.profile, rig.report, rig.folder.path(), high);
    rig.profile.PluType = kPluType1024;
    rig.folder.write(QStringLiteral("LFZK.FNT"), QByteArray(512, 0x78));
    EXPECT_FALSE(edge.SendImageFile(ImgLfzk));
    EXPECT_EQ(addresses(7), QList<int>());
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("LFZK: blocks 65535..65536 lie outside")));
}

TEST(ScaleImages, MessageRecordsLeftOut)
{
    TransferRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    const auto sentIndexes = [&](const QByteArray &file) {
        rig.folder.write(QStringLiteral("MES.USR"), file);
        rig.sim.clearLog();
        EXPECT_TRUE(rig.transfer.SendImageFile(ImgMessage));
        QList<int> out;
        for (const LogEntry &e : rig.sim.log())
            if (e.command == 2 || e.command == 98)   // not the reads that confirm them
                out << e.address;
        return out;
    };
    // A stated count of 4: blank records (FFh or 00h) before it are left out; from the
    // fourth on only command-2 records go.
    rig.profile.CountStated = true;
    rig.profile.MessageCount = 4;
    QByteArray file = fileRecord(98, 0, 0x31) + fileRecord(98, 1, char(0xFF)) + fileRecord(98, 2, 0)
        + fileRecord(98, 3, 0x34) + fileRecord(2, 4, 0x35) + fileRecord(2, 5, char(0xFF));
    EXPECT_EQ(sentIndexes(file), QList<int>({0, 4, 5}));
    // Without a stated count, only all-FFh records after the 198th are left out.
    rig.profile.CountStated = false;
    file.clear();
    for (int i = 0; i < 200; ++i)
        file += fileRecord(2, quint16(i), i % 2 ? char(0xFF) : 0x20);
    const QList<int> sent = sentIndexes(file);
    EXPECT_EQ(sent.size(), 199);          // records 0..197 and 198; 199 is blank
    EXPECT_TRUE(sent.contains(197));
    EXPECT_FALSE(sent.contains(199));
}

TEST(ScaleClears, PluAndMessageAreasWithALongerWait)
{
    TransferRig rig;
    // A scale without PLU limit: the clears of its table are proven by the table's first block.
    scalesim::ScaleModel unlimited;
    unlimited.plu = scalesim::ScaleModel::PluUnlimited;
    unlimited.family = scalesim::ScaleModel::KM;
    rig.addSerialScale(1001, 0, unlimited);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial());
    rig.comm.setRetryInterval(60);
    rig.comm.setRetryCount(0);
    ASSERT_TRUE(rig.comm.ConnectScale(1001));

    // Erasing takes the scale 700 ms: far beyond the normal wait, within 30 times it.
    FaultRule slow = fault(FaultRule::Delay, 14, 4);
    slow.ms = 700;
    slow.count = 0;
    rig.sim.addFault(0, slow);
    rig.profile.PluType = kPluType5120;
    ASSERT_TRUE(rig.transfer.ClearDownloadAreas()) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(rig.comm.retryInterval(), 60);
    QList<QByteArray> ranges;
    for (const LogEntry &e : rig.records(14))
        if (e.address == 4)
            ranges << e.data.left(5).toHex();
    // 1024..2047, 512..767, then the message area of a 5120 scale (312..508).
    EXPECT_EQ(ranges, QList<QByteArray>({"0004ff0700", "0002ff0200", "3801fc0100"}));

    // The first failure ends the clears.
    rig.sim.clearLog();
    rig.sim.clearFaults(0);
    rig.sim.addFault(0, fault(FaultRule::Refuse, 14, 4, 1));
    rig.profile.PluType = kPluTypeNoLimit;
    rig.profile.MessageBase = 816;
    EXPECT_FALSE(rig.transfer.ClearDownloadAreas());
    EXPECT_EQ(rig.logCount(14, 4), 2);
    EXPECT_EQ(rig.comm.retryInterval(), 60);

    // A reply wait so long that 30 times it leaves the int range still waits long, never 0.
    rig.sim.clearFaults(0);
    rig.sim.addFault(0, slow);
    rig.comm.setRetryInterval(100000000);
    EXPECT_TRUE(rig.transfer.ClearDownloadAreas()) << qPrintable(rig.comm.lastStatus());
    EXPECT_EQ(rig.comm.retryInterval(), 100000000);
}

TEST(ScaleGridAddresses, SerialPortOnlyForSerialAddresses)
{
    ScaleGrid grid;
    grid.setText(3, ScaleGrid::Address, QStringLiteral("192.168.1.5"));
    EXPECT_FALSE(IsSerialAddressInList(grid));
    // A text that names no scale is skipped by every run: it opens no serial port either.
    grid.setText(98, ScaleGrid::Address, QStringLiteral("abc"));
    EXPECT_FALSE(IsSerialAddressInList(grid));
    grid.setText(97, ScaleGrid::Address, QStringLiteral(" 77 "));
    EXPECT_TRUE(IsSerialAddressInList(grid));
}
