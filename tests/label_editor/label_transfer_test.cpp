// A label from Tagsmith to simulated scales of every family and back, over UDP and the serial
// bus: the records and addresses each family gets, what the scale holds (read with the
// simulator's own decoding), the upload into a fresh label, the layout checks and the runs'
// failures (refusals, silence, impossible sizes, cancel) that leave the open label as it was.
#include "scale_rig.h"
#include "scale_sim/label_store.h"

#include "core/language.h"
#include "label_editor/editor_settings.h"
#include "label_editor/label_pack.h"
#include "label_editor/label_transfer.h"

#include <QSet>
#include <gtest/gtest.h>
#include <vector>

using namespace tagsmith;
using namespace testsupport;
using M = scalesim::ScaleModel;

namespace {

constexpr int kFormatBase = 248, kBackground = 768;

M model(M::Plu plu, M::Family family, int byte23 = 1, bool flagA = true, bool mem3 = false)
{
    M m;
    m.plu = plu;
    m.family = family;
    m.byte23 = byte23;
    m.labelFlagA = flagA;
    m.labelMemory3 = mem3;
    return m;
}

// A scale whose firmware word is below 1560h (a KM scale then takes D0 and D1 with the plain commands).
M oldFirmware(M m)
{
    m.firmwareWord = 0x1500;
    return m;
}

Label testLabel(int number, int widthMm = 56, int heightMm = 40)
{
    LabelEnv env;
    Label l = NewLabel(widthMm, heightMm, number, env);
    placePart(l, PartBarcode, 16, 200, env);
    placePart(l, PartName, 8, 16, env);
    placePart(l, PartPrice, 200, 120, env);
    placePart(l, PartMessage1, 0, 160, env);
    for (int x = 0; x < l.width(); ++x) {
        l.bitmap.setPixel(x, 3, 0xFF000000);
        l.bitmap.setPixel(x, l.height() - 1, 0xFF000000);
    }
    for (int y = 0; y < l.height(); ++y)
        l.bitmap.setPixel(y % l.width(), y, 0xFF000000);
    l.qrBlock[256 + 4] = 'Q'; // "QBC": a block the scale must give back as sent
    return l;
}

struct TransferRun {
    ScaleDescription desc;
    QStringList statuses;
    int waited = 0;
    LabelTransfer::Env env;
};

void prepare(TransferRun &run, ScaleRig &rig, int scale, bool serial = false, quint32 serialNo = 0)
{
    run.env.comm = &rig.comm;
    run.env.model = &run.desc;
    run.env.status = [&run](bool error, const QString &t) { run.statuses << (error ? QStringLiteral("E:") : QString()) + t; };
    run.env.waitForUser = [&run] { ++run.waited; };
    run.env.ask = [](const QString &) { return true; };
    run.env.addresses = {kFormatBase, kBackground}; // the simulated scale's memory map
    if (serial) {
        tmk::SerialPortMap map;
        map.setDevice(1, rig.sim.serialDevice());
        rig.comm.setPortMap(map);
        run.env.link = tmk::LinkTarget::serial(1, 4, serialNo);
    } else {
        run.env.link = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(scale), 1234);
    }
}

QByteArray packed(Label l, int layout)
{
    LabelEnv env;
    QByteArray p = BuildLabelBitmap(l, layout, env);
    p.resize(pictureBlockCount(l.width(), l.height(), layout) * 256, '\0');
    return p;
}

void expectSameLabel(const Label &got, const Label &sent)
{
    EXPECT_EQ(got.header.width, sent.header.width);
    EXPECT_EQ(got.header.height, sent.header.height);
    for (int p : {PartBarcode, PartName, PartPrice, PartMessage1}) {
        EXPECT_NE(got.part(p).enabled, 0) << p;
        EXPECT_EQ(got.part(p).x, sent.part(p).x) << p;
        EXPECT_EQ(got.part(p).y, sent.part(p).y) << p;
        EXPECT_EQ(got.part(p).font, sent.part(p).font) << p;
    }
    EXPECT_EQ(got.qrBlock, sent.qrBlock);
    EXPECT_EQ(packed(got, 2), packed(sent, 2));
}

} // namespace

TEST(LabelTransfer, IdentificationGivesTheModelDescription)
{
    QByteArray d(256, '\0');
    d.replace(1, 6, "KN1.00");
    d[8] = 0x50;
    d[9] = char(0xAE);
    d[22] = 1;
    d[23] = 1;
    ScaleDescription s;
    describeScale(d, s);
    EXPECT_EQ(s.scaleType, QStringLiteral("KT"));
    EXPECT_EQ(s.memoryType, 3);
    EXPECT_EQ(s.rowLayout, 0);
    EXPECT_TRUE(s.multiLabel);
    d[23] = 0;
    d[8] = 0;
    d[9] = 0;
    d[22] = 0;
    describeScale(d, s);
    EXPECT_EQ(s.scaleType, QStringLiteral("KM"));
    EXPECT_EQ(s.memoryType, 2);
    EXPECT_EQ(s.rowLayout, 1);
    QByteArray pattern(256, '\0');
    for (int k = 1; k < 256; ++k)
        pattern[k] = char(256 - k);
    describeScale(pattern, s);
    EXPECT_EQ(s.scaleType, QStringLiteral("KN"));
    EXPECT_EQ(s.memoryType, 1);
    // Block counts of a 40 mm label: 90 at layout 0, 70 at layout 1, 56 at layout 2.
    EXPECT_EQ(pictureBlockCount(448, 320, 0), 90);
    EXPECT_EQ(pictureBlockCount(448, 320, 1), 70);
    EXPECT_EQ(pictureBlockCount(448, 320, 2), 70);
    EXPECT_EQ(pictureBlockCount(448, 0, 2), 0);
}

TEST(LabelTransfer, CommandsAndAddressesByFamilyAndKind)
{
    const LabelAddresses a;
    ScaleDescription kn, kt, km, kmOld;
    kt.scaleType = QStringLiteral("KT");
    km.scaleType = QStringLiteral("KM");
    kmOld.scaleType = QStringLiteral("KM");
    kmOld.oldFirmware = true;
    EXPECT_EQ(formatDownloadRecord(km, 14, a), (RecordAddress{0x55, 0}));
    EXPECT_EQ(blockDownloadRecord(km, 14, 2, a), (RecordAddress{0x56, 512}));
    EXPECT_EQ(formatDownloadRecord(kn, 14, a), (RecordAddress{9, 248 + 7}));
    EXPECT_EQ(blockDownloadRecord(kn, 14, 5, a), (RecordAddress{0, 768 + 8 * 96 + 5}));
    EXPECT_EQ(formatDownloadRecord(kt, 6, a), (RecordAddress{9, 248 + 3}));
    EXPECT_EQ(blockDownloadRecord(kt, 6, 4, a), (RecordAddress{0, 768 + 4}));
    // Labels above D1 go to a KT scale with the extended commands, format and picture alike,
    // where the upload's A0h / A1h read them; every label goes so to a KM scale of new firmware,
    // D0 and D1 with the plain commands to one of old firmware.
    EXPECT_EQ(formatDownloadRecord(kt, 9, a), (RecordAddress{0x90, 3}));
    EXPECT_EQ(blockDownloadRecord(kt, 9, 2, a), (RecordAddress{0x91, 3 + 512}));
    EXPECT_EQ(formatDownloadRecord(km, 6, a), (RecordAddress{0x90, 0}));
    EXPECT_EQ(blockDownloadRecord(km, 6, 3, a), (RecordAddress{0x91, 768}));
    EXPECT_EQ(formatDownloadRecord(km, 7, a), (RecordAddress{0x90, 1}));
    EXPECT_EQ(blockDownloadRecord(km, 7, 1, a), (RecordAddress{0x91, 1 + 256}));
    EXPECT_EQ(formatDownloadRecord(km, 13, a), (RecordAddress{0x90, 7}));
    EXPECT_EQ(blockDownloadRecord(km, 15, 1, a), (RecordAddress{0x56, 1 + 256}));
    EXPECT_EQ(formatDownloadRecord(kmOld, 7, a), (RecordAddress{9, 248 + 3}));
    EXPECT_EQ(blockDownloadRecord(kmOld, 6, 4, a), (RecordAddress{0, 768 + 4}));
    EXPECT_EQ(formatDownloadRecord(kmOld, 8, a), (RecordAddress{0x90, 2}));
}

TEST(LabelTransfer, DownloadAndUploadOnEveryFamilyOverUdp)
{
    struct Case { const char *name; M model; int number; int formatCmd; int formatAddr; int blockCmd; };
    const Case cases[] = {
        {"KN 1024, D0", model(M::Plu1024, M::KN, 0), 6, 9, kFormatBase + 3, 0},
        {"KN 1024, D1 (half block)", model(M::Plu1024, M::KN, 0), 7, 9, kFormatBase + 3, 0},
        {"KN 1024, E0", model(M::Plu1024, M::KN, 0), 14, 9, kFormatBase + 7, 0},
        {"KN 5120, D1", model(M::Plu5120, M::KN, 0), 7, 9, kFormatBase + 3, 0},
        {"KT memory 2, D1", model(M::PluUnlimited, M::KT, 1), 7, 9, kFormatBase + 3, 0},
        {"KT memory 3, A1", model(M::PluUnlimited, M::KT, 1, false, true), 9, 0x90, 3, 0x91},
        {"KM, D0", model(M::PluUnlimited, M::KM), 6, 0x90, 0, 0x91},
        {"KM, E0", model(M::PluUnlimited, M::KM), 14, 0x55, 0, 0x56},
        // The firmware word read after the identification: old firmware takes only the plain
        // commands for D0 and D1.
        {"KM of old firmware, D0", oldFirmware(model(M::PluUnlimited, M::KM)), 6, 9, kFormatBase + 3, 0},
        {"KM of old firmware, D1", oldFirmware(model(M::PluUnlimited, M::KM)), 7, 9, kFormatBase + 3, 0},
        {"KM of memory type 3, D1", model(M::PluUnlimited, M::KM, 1, true, true), 7, 0x90, 1, 0x91},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), c.model);
        ASSERT_TRUE(rig.start());
        TransferRun run;
        prepare(run, rig, 0);
        Label sent = testLabel(c.number);
        LabelTransfer down(run.env);
        ASSERT_TRUE(down.download(sent, CompositionPanel{})) << down.lastError().toStdString();
        const int layout = run.desc.rowLayout;
        const int n = pictureBlockCount(sent.width(), sent.height(), layout);
        EXPECT_EQ(rig.logCount(c.formatCmd, c.formatAddr), 1);
        EXPECT_EQ(rig.logCount(c.blockCmd), n + 4);
        EXPECT_EQ(rig.logCount(14, 2), 1); // disconnected
        // What the scale holds, by its own decoding.
        // An odd label of a shared block has its half: 128 bytes from its number byte on.
        const QByteArray format = rig.sim.withScale(0, [&](scalesim::SimScale &s) {
            return scalesim::labelFormatHeld(s, c.number); });
        ASSERT_EQ(format.size(), c.number % 2 == 1 && run.desc.memoryType != 2 ? 128 : 256);
        EXPECT_EQ(scalesim::labelNumberOfByte(quint8(format[0])), c.number);
        const QByteArray blocks = rig.sim.withScale(0, [&](scalesim::SimScale &s) {
            return scalesim::labelBlocksHeld(s, c.number, n + 4); });
        EXPECT_EQ(blocks.left(n * 256), packed(sent, layout));
        EXPECT_EQ(blocks.mid(n * 256), sent.qrBlock);

        // Back from the scale into a fresh label.
        rig.sim.clearLog();
        LabelTransfer up(run.env);
        Label got;
        ASSERT_TRUE(up.upload(c.number, got)) << up.lastError().toStdString();
        expectSameLabel(got, sent);
        // The upload reads where the download wrote: the plain records of a scale of memory type
        // 2 with 14 / 3, data L, block, 81h (a block whose answer repeats the block before it is
        // asked for once more), the extended ones with A0h and A1h.
        QSet<int> region;
        int requests = 0;
        for (const auto &e : rig.sim.log())
            if (e.command == 14 && e.address == 3 && quint8(e.data[2]) == 0x81 && quint8(e.data[0]) == c.number) {
                region.insert(quint8(e.data[1]));
                ++requests;
            }
        const bool extended = c.formatCmd != 9;
        EXPECT_EQ(region.size(), !extended && run.desc.memoryType == 2 ? n + 5 : 0);
        EXPECT_LE(requests, 2 * region.size());
        EXPECT_EQ(rig.logCount(0xA0) + rig.logCount(0x57), extended ? 1 : 0);
        EXPECT_GE(rig.logCount(0xA1) + rig.logCount(0x58), extended ? n + 4 : 0);
    }
}

// The scale prints a label from where it keeps it: a KT scale the labels above D1 from the
// extended areas, a KM scale with old firmware (the firmware word below 1560h) the labels above
// D1 from the extended ones and D0 and D1 from the plain ones. The picture the scale prints is
// the one sent.
TEST(LabelTransfer, LabelsGoWhereTheScalePrintsThemFrom)
{
    const M oldKm = oldFirmware(model(M::PluUnlimited, M::KM));
    struct Case { const char *name; M model; int number; int formatCmd; };
    const Case cases[] = {
        {"KT, A1", model(M::PluUnlimited, M::KT, 1), 9, 0x90},
        {"KM with old firmware, C1", oldKm, 13, 0x90},
        {"KM with old firmware, D0", oldKm, 6, 9},
        {"KM with new firmware, D1", model(M::PluUnlimited, M::KM), 7, 0x90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), c.model);
        ASSERT_TRUE(rig.start());
        TransferRun run;
        prepare(run, rig, 0);
        Label sent = testLabel(c.number);
        ASSERT_TRUE(LabelTransfer(run.env).download(sent, CompositionPanel{}));
        EXPECT_EQ(rig.logCount(c.formatCmd), 1);
        const scalesim::HeldLabel held = rig.sim.withScale(0, [&](scalesim::SimScale &s) {
            return scalesim::heldLabel(s, c.number); });
        ASSERT_TRUE(held.present);
        EXPECT_EQ(held.width, sent.width());
        EXPECT_EQ(held.picture, packed(sent, run.desc.rowLayout).left(held.picture.size()));
        EXPECT_NE(held.picture.count(char(0xFF)), held.picture.size());

        // And back: the upload reads the label as it went.
        Label got;
        ASSERT_TRUE(LabelTransfer(run.env).upload(c.number, got));
        expectSameLabel(got, sent);
    }
}

TEST(LabelTransfer, SerialBusCarriesTheLabelBothWays)
{
    ScaleRig rig;
    rig.addSerialScale(4321, 0, model(M::PluUnlimited, M::KM));
    ASSERT_TRUE(rig.start());
    TransferRun run;
    prepare(run, rig, 0, true, 4321);
    Label sent = testLabel(8, 30, 20);
    LabelTransfer down(run.env);
    ASSERT_TRUE(down.download(sent, CompositionPanel{})) << down.lastError().toStdString();
    // The download read its format back once.
    EXPECT_EQ(rig.logCount(0xA0, 2), 1);
    LabelTransfer up(run.env);
    Label got;
    ASSERT_TRUE(up.upload(8, got)) << up.lastError().toStdString();
    expectSameLabel(got, sent);
    EXPECT_EQ(rig.logCount(0xA0, 2), 2);

    // Picture blocks that arrive garbled (wrong sums) end the upload; the label stays.
    scalesim::FaultRule garble;
    garble.kind = scalesim::FaultRule::BadSum;
    garble.command = 0xA1;
    garble.skip = 2;
    garble.count = 0;
    rig.sim.addFault(0, garble);
    Label open = testLabel(8, 30, 20);
    const QByteArray qr = open.qrBlock;
    EXPECT_FALSE(LabelTransfer(run.env).upload(8, open));
    EXPECT_EQ(run.statuses.last(), QStringLiteral("E:sUploadLabel...sError"));
    EXPECT_EQ(open.qrBlock, qr);
}

TEST(LabelTransfer, MultiLabelRefusalAndLayoutChecks)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), model(M::PluUnlimited, M::KT, 0));
    ASSERT_TRUE(rig.start());
    TransferRun run;
    prepare(run, rig, 0);
    Label a0 = testLabel(8);
    LabelTransfer down(run.env);
    EXPECT_FALSE(down.download(a0, CompositionPanel{}));
    EXPECT_EQ(run.statuses.last(), QStringLiteral("E:multiInfoCaption"));
    EXPECT_EQ(run.waited, 1);
    EXPECT_EQ(rig.logCount(0x90), 0);
    EXPECT_EQ(rig.logCount(0x91), 0);

    // A label wider than the scale's picture row: the user is asked first; No sends nothing.
    ScaleRig kn;
    kn.addUdpScale(QStringLiteral("127.0.0.1"), model(M::Plu1024, M::KN, 0));
    ASSERT_TRUE(kn.start());
    TransferRun wide;
    prepare(wide, kn, 0);
    QStringList questions;
    wide.env.ask = [&](const QString &q) { questions << q; return false; };
    Label w = testLabel(6, 109, 40);
    EXPECT_FALSE(LabelTransfer(wide.env).download(w, CompositionPanel{}));
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(kn.logCount(9), 0);
    EXPECT_EQ(kn.logCount(0), 0);

    // Skip area: with back step 16 on a 320-dot label a part may end at 304.
    LabelEnv env;
    Label l = NewLabel(56, 40, 6, env);
    placePart(l, PartLfCode, 0, 304 - 16, env); // font 0: 16 dots high
    EXPECT_TRUE(SkipCheck(l, 16, env));
    l.part(PartLfCode).y = 305 - 16;
    EXPECT_FALSE(SkipCheck(l, 16, env));
    // Overlaps count only among parts 0..12.
    Label o = NewLabel(56, 40, 6, env);
    placePart(o, 13, 10, 10, env);
    placePart(o, 20, 10, 10, env);
    EXPECT_TRUE(ValidCheck(o, env));
    placePart(o, PartUnitPrice, 100, 100, env);
    placePart(o, PartRebate, 110, 100, env);
    EXPECT_FALSE(ValidCheck(o, env));
}

TEST(LabelTransfer, FailedUploadsLeaveTheLabelAndSayWhichStep)
{
    struct Case { const char *name; scalesim::FaultRule rule; QString step; bool badSize; };
    const auto rule = [](scalesim::FaultRule::Kind k, int cmd, int skip = 0) {
        scalesim::FaultRule r;
        r.kind = k;
        r.command = cmd;
        if (cmd == 14)
            r.sub = 3;
        r.skip = skip;
        r.count = 0;
        return r;
    };
    const Case cases[] = {
        {"refused format", rule(scalesim::FaultRule::Refuse, 0xA0),
         QStringLiteral("E:sUploadLabelFormat...sError The scale holds no label D0: download one there first."), false},
        {"silent picture", rule(scalesim::FaultRule::Silence, 0xA1, 4), QStringLiteral("E:sUploadLabel...sError"), false},
        {"impossible size", rule(scalesim::FaultRule::Refuse, 0x77), QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScaleRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), model(M::PluUnlimited, M::KM));
        ASSERT_TRUE(rig.start());
        TransferRun run;
        prepare(run, rig, 0);
        Label sent = testLabel(6);
        ASSERT_TRUE(LabelTransfer(run.env).download(sent, CompositionPanel{}));
        if (c.badSize)
            rig.sim.withScale(0, [](scalesim::SimScale &s) {
                QByteArray &f = s.state<scalesim::LabelFormats>().area[6];
                f[1] = char(0xFF);
                f[2] = char(0x7F); // 32767 dots wide
                return 0;
            });
        rig.sim.addFault(0, c.rule);
        Label open = testLabel(6);
        const Label before = open;
        LabelTransfer up(run.env);
        EXPECT_FALSE(up.upload(6, open));
        EXPECT_EQ(open.qrBlock, before.qrBlock);
        EXPECT_EQ(open.header.width, before.header.width);
        EXPECT_EQ(run.waited, 1);
        if (!c.step.isEmpty())
            EXPECT_EQ(run.statuses.last(), c.step);
        else
            EXPECT_TRUE(run.statuses.last().contains(QStringLiteral("32767"))) << run.statuses.last().toStdString();
    }
}

// The first upload from a scale that was never given a label says what failed: the scale holds
// no label there.
TEST(LabelTransfer, AnUploadFromAScaleWithoutTheLabelSaysSo)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), model(M::PluUnlimited, M::KM));
    ASSERT_TRUE(rig.start());
    TransferRun run;
    prepare(run, rig, 0);
    Label open = testLabel(7);
    LabelTransfer up(run.env);
    EXPECT_FALSE(up.upload(7, open));
    EXPECT_EQ(up.lastError(), QStringLiteral("sUploadLabelFormat...sError The scale holds no label D1: download one there first."));
    EXPECT_EQ(run.statuses.last(), QStringLiteral("E:") + up.lastError());
}

// Label blocks go and come back to back while the scale answers one late (after the retry
// went out) or twice, and loses the next. The download leaves the label on the scale as sent or
// says it failed; the upload gives the label back as sent or fails and says so. The faults of
// the table are all mended by reading back and confirming: both end as sent.
TEST(LabelTransfer, AnswersThatComeLateOrTwiceNeverShiftABlock)
{
    using K = scalesim::FaultRule;
    struct Case { const char *name; std::vector<FaultRow> download, upload; };
    const int late = 300 * 3 / 2;
    const int number = 6;
    // A KM scale of new firmware takes the label with 91h and gives it back with A1h (label 6,
    // block i at address 256 x i); one of old firmware takes it with command 0 and gives it back
    // from its label area: block i asked for with data 6, i + 1, 81h.
    const auto casesFor = [&](bool old) {
        const int write = old ? 0 : 0x91;
        const auto read = [old](K::Kind kind, int i, int ms) {
            return old ? FaultRow{kind, 14, 3, number + 256 * (i + 1), 0, ms} : FaultRow{kind, 0xA1, 256 * i, -1, 0, ms};
        };
        return std::vector<Case>{
            {"late answer to the first try, next block lost",
             {{K::Delay, write, -1, -1, 4, late}, {K::Drop, write, -1, -1, 6, 0}},
             {read(K::Delay, 4, late), read(K::Drop, 5, 0)}},
            {"duplicate answer 20 ms late, next block lost", {},
             {read(K::LateDuplicate, 4, 20), read(K::Drop, 5, 0)}},
            {"duplicate answer at once", {}, {read(K::LateDuplicate, 4, 0)}},
            // A copy that comes while the next record waits: on the download it stands in for the
            // acknowledgement of a block that was lost, on the upload for a block whose own answer
            // is still on its way.
            {"a copy answers the next record",
             {{K::LateDuplicate, write, -1, -1, 4, 40}, {K::Drop, write, -1, -1, 5, 0}},
             {read(K::LateDuplicate, 4, 5), read(K::Delay, 5, 25)}},
        };
    };
    for (const M &scale : {model(M::PluUnlimited, M::KM), oldFirmware(model(M::PluUnlimited, M::KM))})
    for (const Case &c : casesFor(scale.firmwareWord < 0x1560)) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(scale.firmwareWord);
        ScaleRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), scale);
        ASSERT_TRUE(rig.start());
        TransferRun run;
        prepare(run, rig, 0);
        Label sent = testLabel(number);
        setFaults(rig.sim, 0, c.download);
        LabelTransfer down(run.env);
        ASSERT_TRUE(down.download(sent, CompositionPanel{})) << down.lastError().toStdString();
        const int n = pictureBlockCount(sent.width(), sent.height(), run.desc.rowLayout);
        const QByteArray blocks = rig.sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::labelBlocksHeld(s, number, n + 4); });
        EXPECT_EQ(blocks.left(n * 256), packed(sent, run.desc.rowLayout));
        EXPECT_EQ(blocks.mid(n * 256), sent.qrBlock);

        setFaults(rig.sim, 0, c.upload);
        Label got;
        LabelTransfer up(run.env);
        ASSERT_TRUE(up.upload(number, got)) << run.statuses.last().toStdString();
        expectSameLabel(got, sent);
    }
}

// A picture block equal to the one before it: its write lost with an acknowledgement of another
// record standing in, and both of its read-backs lost with copies of the block before's read-back
// answer (the very bytes it should hold) standing in. No answer is left over and nothing stray
// comes; still the block is read once more before the label counts as sent, found unwritten and
// sent again, and the scale ends holding the whole label.
TEST(LabelTransfer, ABlockReadBackOnlyByCopiesOfTheBlockBeforesAnswerIsProvenBeforeTheEnd)
{
    using K = scalesim::FaultRule;
    const int number = 6;
    const M scale = model(M::PluUnlimited, M::KM);
    // The test label with a band of white rows across it (60 rows: more than three blocks in
    // the scale's 56- and 72-byte rows alike), so that its picture packs into equal blocks one
    // after another, none of them what an unwritten block reads.
    Label sent = testLabel(number);
    for (int y = 100; y < 160; ++y)
        for (int x = 0; x < sent.width(); ++x)
            sent.bitmap.setPixel(x, y, 0xFFFFFFFF);
    // Where each picture block goes, from a download without faults.
    QList<int> addresses;
    QByteArray picture;
    {
        ScaleRig dry;
        dry.addUdpScale(QStringLiteral("127.0.0.1"), scale);
        ASSERT_TRUE(dry.start());
        TransferRun run;
        prepare(run, dry, 0);
        LabelTransfer down(run.env);
        ASSERT_TRUE(down.download(sent, CompositionPanel{})) << down.lastError().toStdString();
        for (const scalesim::LogEntry &e : dry.sim.log())
            if (e.length > 0 && e.command == 0x91)
                addresses << e.address;
        picture = packed(sent, run.desc.rowLayout);
    }
    int twin = -1;   // a picture block equal to the one before it, other than an unwritten block reads
    for (int i = 1; twin < 0 && (i + 1) * 256 <= picture.size(); ++i)
        if (picture.mid(i * 256, 256) == picture.mid((i - 1) * 256, 256) && picture.mid(i * 256, 256) != QByteArray(256, char(0xFF)))
            twin = i;
    ASSERT_GE(twin, 1);
    ASSERT_LT(twin, addresses.size());
    const int at = addresses[twin];

    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), scale);
    ASSERT_TRUE(rig.start());
    TransferRun run;
    prepare(run, rig, 0);
    setFaults(rig.sim, 0, {{K::StaleAck, 0x91, at, -1, 0, 5}, {K::StaleData, 0xA1, at, -1, 0, 2}, {K::StaleData, 0xA1, at, -1, 1, 2}});
    LabelTransfer down(run.env);
    ASSERT_TRUE(down.download(sent, CompositionPanel{})) << down.lastError().toStdString();
    const int n = pictureBlockCount(sent.width(), sent.height(), run.desc.rowLayout);
    const QByteArray blocks = rig.sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::labelBlocksHeld(s, number, n + 4); });
    QStringList differ;
    for (int b = 0; b < n; ++b)
        if (blocks.mid(b * 256, 256) != picture.mid(b * 256, 256))
            differ << QString::number(b);
    EXPECT_TRUE(differ.isEmpty()) << "picture blocks not as sent: " << differ.join(u' ').toStdString() << " (the faults at block " << twin << ")";
    EXPECT_EQ(rig.logCount([&](const scalesim::LogEntry &e) { return e.length > 0 && e.command == 0xA1 && e.address == at && e.fault.startsWith(QStringLiteral("staledata")); }), 2)
        << "both read-backs of the block were answered by copies";
}

// A KM scale of old firmware (the firmware word below 1560h) knows only the plain label commands:
// Tagsmith sends its D0 and D1 with them, as TMK5824 does, reads each record back where it went,
// and its upload brings the label back from there as sent. A block the line keeps losing, whose
// acknowledgement a late copy stood in for, never reads back: the download fails and says which
// step, never OK.
TEST(LabelTransfer, AKmScaleOfOldFirmwareGetsAndGivesBackTheLabelWithThePlainCommands)
{
    for (int number : {6, 7}) {
        SCOPED_TRACE(number);
        ScaleRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), oldFirmware(model(M::PluUnlimited, M::KM)));
        ASSERT_TRUE(rig.start());
        TransferRun run;
        prepare(run, rig, 0);
        Label sent = testLabel(number);
        ASSERT_TRUE(LabelTransfer(run.env).download(sent, CompositionPanel{})) << run.statuses.join(u'\n').toStdString();
        EXPECT_EQ(rig.logCount(14, 16), 1);   // the firmware word decides
        const int n = pictureBlockCount(sent.width(), sent.height(), run.desc.rowLayout);
        EXPECT_EQ(rig.logCount(9, kFormatBase + 3), 1);
        EXPECT_EQ(rig.logCount(0), n + 4);
        EXPECT_EQ(rig.logCount(0x90), 0);
        EXPECT_EQ(rig.logCount(0x91), 0);
        const QByteArray format = rig.sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::labelFormatHeld(s, number); });
        ASSERT_EQ(format.size(), 256);
        EXPECT_EQ(scalesim::labelNumberOfByte(quint8(format[0])), number);
        const QByteArray blocks = rig.sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::labelBlocksHeld(s, number, n + 4); });
        EXPECT_EQ(blocks.left(n * 256), packed(sent, run.desc.rowLayout));
        EXPECT_EQ(blocks.mid(n * 256), sent.qrBlock);

        Label got;
        ASSERT_TRUE(LabelTransfer(run.env).upload(number, got)) << run.statuses.last().toStdString();
        expectSameLabel(got, sent);

        EXPECT_EQ(rig.logCount(0xA0) + rig.logCount(0xA1), 0);

        // Every picture block from the sixth on is lost; a late copy of the fifth one's
        // acknowledgement answers the sixth.
        using K = scalesim::FaultRule;
        rig.sim.clearFaults(0);
        scalesim::FaultRule copy;
        copy.kind = K::LateDuplicate;
        copy.command = 0;
        copy.skip = 4;
        copy.ms = 40;
        rig.sim.addFault(0, copy);
        scalesim::FaultRule lost;
        lost.kind = K::Drop;
        lost.command = 0;
        lost.skip = 5;
        lost.count = 0;
        rig.sim.addFault(0, lost);
        rig.comm.setRetryInterval(100);
        run.statuses.clear();
        Label other = testLabel(number, 56, 30);
        EXPECT_FALSE(LabelTransfer(run.env).download(other, CompositionPanel{}));
        ASSERT_FALSE(run.statuses.isEmpty());
        EXPECT_TRUE(run.statuses.last().startsWith(QStringLiteral("E:sDownloadLabel...sError"))) << run.statuses.last().toStdString();
        EXPECT_EQ(run.waited, 1);
    }
}

TEST(LabelTransfer, CancelAndRefusalEndTheDownload)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), model(M::Plu1024, M::KN, 0));
    ASSERT_TRUE(rig.start());
    TransferRun run;
    prepare(run, rig, 0);
    int blocks = 0;
    run.env.position = [&](int i) { blocks = i; };
    run.env.cancelled = [&] { return blocks >= 10; };
    Label l = testLabel(6);
    EXPECT_FALSE(LabelTransfer(run.env).download(l, CompositionPanel{}));
    EXPECT_EQ(run.statuses.last(), QStringLiteral("E:sDownloadLabel...sError"));
    EXPECT_EQ(rig.logCount(0), 10);

    // A scale that refuses a picture block, or the format record: the step that failed.
    run.env.cancelled = {};
    for (const auto &[command, step] : {std::pair{0, "E:sDownloadLabel...sError"}, std::pair{9, "E:sDownloadLabelFormat...sError"}}) {
        scalesim::FaultRule refuse;
        refuse.kind = scalesim::FaultRule::Refuse;
        refuse.command = command;
        refuse.skip = command == 0 ? 20 : 0;
        rig.sim.addFault(0, refuse);
        EXPECT_FALSE(LabelTransfer(run.env).download(l, CompositionPanel{}));
        EXPECT_EQ(run.statuses.last(), QString::fromLatin1(step));
        rig.sim.clearFaults(0);
    }

    // A scale that refuses the connect: step sConnect.
    scalesim::FaultRule r;
    r.kind = scalesim::FaultRule::Refuse;
    r.command = 14;
    r.sub = 1;
    r.count = 0;
    rig.sim.addFault(0, r);
    run.env.cancelled = {};
    EXPECT_FALSE(LabelTransfer(run.env).download(l, CompositionPanel{}));
    EXPECT_EQ(run.statuses.last(), QStringLiteral("E:sConnect...sError"));

    // A serial port that cannot be opened: nothing shown in the progress window, nothing sent;
    // the port's own message is left for the caller.
    tmk::SerialPortMap map;
    map.setDevice(7, rig.folder.file("no-such-tty"));
    rig.comm.setPortMap(map);
    run.env.link = tmk::LinkTarget::serial(7, 0, 1234);
    const int before = int(run.statuses.size());
    LabelTransfer portRun(run.env);
    EXPECT_FALSE(portRun.download(l, CompositionPanel{}));
    EXPECT_EQ(run.statuses.size(), before);
    EXPECT_TRUE(portRun.portFailed());
    EXPECT_TRUE(portRun.lastError().contains(QStringLiteral("no-such-tty"))) << portRun.lastError().toStdString();
}

TEST(LabelTransfer, APictureLongerThanTheLabelsAreaAsksNamingTheLabelItWouldOverwrite)
{
    // A KN scale keeps 96 blocks a label from "Background Base" + (number - 6) x 96: a 56 x 70
    // mm D0 needs more than 96 with its QR block and would run into D1's picture.
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), model(M::Plu1024, M::KN, 0));
    ASSERT_TRUE(rig.start());
    TransferRun run;
    prepare(run, rig, 0);
    QStringList questions;
    bool answer = false;
    run.env.ask = [&](const QString &q) { questions << q; return answer; };

    Label tall = testLabel(6, 56, 70);
    EXPECT_FALSE(LabelTransfer(run.env).download(tall, CompositionPanel{}));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("overwrite the picture of label D1"))) << questions[0].toStdString();
    EXPECT_EQ(rig.logCount(9), 0);
    EXPECT_EQ(rig.logCount(0), 0);
    const int n = pictureBlockCount(tall.width(), tall.height(), run.desc.rowLayout);
    EXPECT_GT(n + 4, 96);

    // D1 would run into A0; without anyone to ask the download is refused.
    Label tallD1 = testLabel(7, 56, 70);
    LabelTransfer::Env silent = run.env;
    silent.ask = {};
    EXPECT_FALSE(LabelTransfer(silent).download(tallD1, CompositionPanel{}));
    EXPECT_TRUE(run.statuses.last().startsWith(QStringLiteral("E:"))) << run.statuses.last().toStdString();
    EXPECT_TRUE(run.statuses.last().contains(QStringLiteral("overwrite the picture of label A0")));
    EXPECT_EQ(rig.logCount(0), 0);

    // A label that fits asks nothing; Yes sends the tall one as it is.
    Label fits = testLabel(6, 56, 40);
    EXPECT_TRUE(LabelTransfer(run.env).download(fits, CompositionPanel{}));
    EXPECT_EQ(questions.size(), 1);
    rig.sim.clearLog();
    answer = true;
    EXPECT_TRUE(LabelTransfer(run.env).download(tall, CompositionPanel{}));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(rig.logCount(0), n + 4);

    // The extended commands keep each label apart: a KM scale asks nothing.
    ScaleRig km;
    km.addUdpScale(QStringLiteral("127.0.0.1"), model(M::PluUnlimited, M::KM));
    ASSERT_TRUE(km.start());
    TransferRun kmRun;
    prepare(kmRun, km, 0);
    kmRun.env.ask = [&](const QString &q) { questions << q; return false; };
    EXPECT_TRUE(LabelTransfer(kmRun.env).download(tall, CompositionPanel{}));
    EXPECT_EQ(questions.size(), 2);
}

// Every picture block lands where the scale keeps the label, and comes back from there: label
// kind x family (and row length) x height. A label that fits its area lands block for block and
// the upload gives back the picture sent; one past the 96 blocks of the plain area is asked
// about and comes back as far as its own area reaches (the rest white, with a line saying so);
// one that fills the 256 blocks of the extended address exactly lands and comes back whole; one
// past them is refused, naming its size, before anything of it is sent; a label whose plain area lies over another area of the map is refused by the
// map check.
TEST(LabelTransfer, EveryPictureBlockLandsInTheLabelsOwnAreaAndComesBack)
{
    M oldKm = model(M::PluUnlimited, M::KM, 0, true);
    oldKm.firmwareWord = 0x1500;
    M oldKm72 = oldKm;
    oldKm72.labelFlagA = false;
    // Label kinds: D0 everywhere, a label above D1 (A1; E0, which has commands of its own, on
    // some), D1 where its area lies next to D0's.
    struct Family { const char *name; M model; bool kn, kt, km; int rowBytes; QList<int> kinds; };
    const Family families[] = {
        {"KN 1024, 56-byte rows", model(M::Plu1024, M::KN, 0, true), true, false, false, 56, {6, 7, 14}},
        {"KN 1024, 72-byte rows", model(M::Plu1024, M::KN, 0, false), true, false, false, 72, {6, 9}},
        {"KN 5120, 56-byte rows", model(M::Plu5120, M::KN, 0), true, false, false, 56, {6, 9}},
        {"KT, 56-byte rows", model(M::PluUnlimited, M::KT, 1, true), false, true, false, 56, {6, 9}},
        {"KT, 72-byte rows", model(M::PluUnlimited, M::KT, 1, false), false, true, false, 72, {7, 9}},
        {"KM new firmware, 56-byte rows", model(M::PluUnlimited, M::KM, 0, true), false, false, true, 56, {6}},
        {"KM new firmware, 72-byte rows", model(M::PluUnlimited, M::KM, 0, false), false, false, true, 72, {6, 14}},
        {"KM old firmware, 56-byte rows", oldKm, false, false, true, 56, {6, 9}},
        {"KM old firmware, 72-byte rows", oldKm72, false, false, true, 72, {7, 9}},
    };
    for (const Family &f : families) {
        // Heights: one that fits; one past the 96 blocks of the plain area; with 72-byte rows one
        // whose 252 picture blocks and 4 QR blocks fill the 256 of the extended address exactly,
        // and one past them (with 56-byte rows a label would have to be 1152 dots high, beyond
        // the 140 mm a label can be).
        const QList<int> heightsMm = f.rowBytes == 72 ? QList<int>{8, 44, 112, 140} : QList<int>{8, 54};
        ScaleRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), f.model);
        ASSERT_TRUE(rig.start());
        // The program's language file, completed with its default texts: the upload's notice
        // is one of them.
        const std::unique_ptr<tmk::LanguageFile> language = openEditorLanguage(readEditorStartup(rig.folder.path()));
        for (int number : f.kinds)
            for (int mm : heightsMm) {
                SCOPED_TRACE(QStringLiteral("%1, label %2, %3 mm").arg(QLatin1String(f.name)).arg(number).arg(mm).toStdString());
                // Where Tagsmith puts this label (from the label tables, not the product's code):
                // every label of a KM scale of new firmware, those above D1 of a KM scale of old
                // firmware and of a KT scale with the extended commands.
                const bool oldFirmware = f.model.firmwareWord < 0x1560;
                const bool extended = (f.km && (!oldFirmware || number > 7)) || (number > 7 && f.kt);
                if (!extended && mm >= 112)
                    continue;   // the plain area's case is the one past 96 blocks
                TransferRun run;
                prepare(run, rig, 0);
                run.env.language = language.get();
                QStringList questions;
                run.env.ask = [&](const QString &q) { questions << q; return true; };
                rig.sim.clearLog();
                const Label sent = testLabel(number, 56, mm);
                Label toSend = sent;
                const bool downloaded = LabelTransfer(run.env).download(toSend, CompositionPanel{});

                const int n = (mm * 8 * f.rowBytes + 255) / 256;
                const int total = n + 4;
                const int index = number < 14 ? number - 6 : number - 14;
                // The plain areas of labels above D1 reach the 16x32 font (A0) or, on a 5120-PLU
                // scale, the extended PLU area.
                const bool mapRefuses = f.kn && number > 7 && f.model.plu == M::Plu5120;
                const auto labelRecords = [&] {
                    QList<scalesim::LogEntry> out;
                    for (const scalesim::LogEntry &e : rig.sim.log())
                        if (QList<int>{0, 9, 0x90, 0x91, 0x55, 0x56}.contains(e.command))
                            out << e;
                    return out;
                };
                if (extended && total > 256) {
                    EXPECT_FALSE(downloaded);
                    EXPECT_TRUE(run.statuses.last().contains(QStringLiteral("takes %1 blocks").arg(total)))
                        << run.statuses.last().toStdString();
                    EXPECT_TRUE(labelRecords().isEmpty());
                    continue;
                }
                if (mapRefuses) {
                    EXPECT_FALSE(downloaded);
                    EXPECT_TRUE(run.statuses.last().startsWith(QStringLiteral("E:The scale's memory map overlaps")))
                        << run.statuses.last().toStdString();
                    EXPECT_TRUE(labelRecords().isEmpty());
                    continue;
                }
                ASSERT_TRUE(downloaded) << run.statuses.join(u'\n').toStdString();
                EXPECT_EQ(questions.size(), !extended && total > 96 ? 1 : 0);
                const QByteArray picture = packed(sent, f.rowBytes == 72 ? 0 : 1);
                const QList<scalesim::LogEntry> records = labelRecords();
                ASSERT_EQ(records.size(), total + 1);
                const int formatCommand = extended ? (number < 14 ? 0x90 : 0x55) : 9;
                EXPECT_EQ(records[0].command, formatCommand);
                EXPECT_EQ(records[0].address, extended ? index : 248 + number / 2);
                for (int i = 0; i < total; ++i) {
                    const scalesim::LogEntry &e = records[i + 1];
                    const int command = extended ? (number < 14 ? 0x91 : 0x56) : 0;
                    const int address = extended ? index + 256 * i : 768 + (number - 6) * 96 + i;
                    ASSERT_EQ(e.command, command) << i;
                    ASSERT_EQ(e.address, address) << i;
                    const QByteArray data = i < n ? picture.mid(i * 256, 256) : sent.qrBlock.mid((i - n) * 256, 256);
                    ASSERT_EQ(e.data.left(256), data) << i;
                }

                // Back: the label's own area, no more.
                const int own = extended ? 256 : 96;
                const int read = std::min(total, own);
                rig.sim.clearLog();
                LabelTransfer up(run.env);
                Label got;
                ASSERT_TRUE(up.upload(number, got)) << up.lastError().toStdString();
                EXPECT_EQ(got.header.height, sent.header.height);
                QByteArray expected = picture.left(std::min(n, read) * 256);
                expected.resize(picture.size(), '\0');   // white past the area
                EXPECT_EQ(packed(got, f.rowBytes == 72 ? 0 : 1), expected);
                if (read == total) {
                    // A label that fills the extended area comes back to its 256th block, read
                    // where it went, never as the format block.
                    EXPECT_EQ(got.qrBlock, sent.qrBlock);
                    EXPECT_TRUE(up.lastNotice().isEmpty());
                } else {
                    EXPECT_EQ(got.qrBlock, defaultQrBlock());
                    EXPECT_TRUE(up.lastNotice().contains(QStringLiteral("only those %1 are read").arg(own)))
                        << up.lastNotice().toStdString();
                    EXPECT_TRUE(run.statuses.contains(up.lastNotice()));
                }
            }
    }
}

// Tagsmith checks the folder's [Address] map before a label or the fonts go out: areas that
// would share blocks are named and nothing of the label is sent.
TEST(LabelTransfer, AnOverlappingMapIsRefusedBeforeTheLabelOrTheFontsGo)
{
    ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), model(M::Plu1024, M::KN, 0));
    ASSERT_TRUE(rig.start());
    TransferRun run;
    prepare(run, rig, 0);
    run.env.map.pluBase = 700;   // PLUs 700..955: over D0's pictures (768..863) and D1's
    Label l = testLabel(6);
    EXPECT_FALSE(LabelTransfer(run.env).download(l, CompositionPanel{}));
    EXPECT_EQ(run.statuses.last(),
              QStringLiteral("E:The scale's memory map overlaps: the PLU area (blocks 700..955, [Address] \"PLU Base\") "
                             "and the label D0 picture (blocks 768..863, [Address] \"Background Base\") share blocks "
                             "768..863. Change [Address] \"PLU Base\" or \"Background Base\" in SYSTEM.CFG; nothing is "
                             "sent to this scale."));
    EXPECT_EQ(run.waited, 1);
    EXPECT_EQ(rig.logCount(9), 0);
    EXPECT_EQ(rig.logCount(0), 0);

    // The fonts go to fixed blocks (16x32 from 960): a message area there refuses them.
    run.env.map.pluBase = 512;
    run.env.map.messageBase = 900;
    LabelTransfer fonts(run.env);
    ASSERT_TRUE(fonts.openLink(false));
    EXPECT_FALSE(fonts.areasFit(0));
    EXPECT_TRUE(run.statuses.last().contains(QStringLiteral("the 16x32 font (blocks 960..1023")))
        << run.statuses.last().toStdString();
    run.env.map.messageBase = 312;
    LabelTransfer fits(run.env);
    ASSERT_TRUE(fits.openLink(false));
    EXPECT_TRUE(fits.areasFit(0));
    fits.closeLink();
}
