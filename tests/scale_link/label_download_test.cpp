// Label files sent to simulated scales of every family: what each scale holds of labels D0 and
// D1 (read back by the simulator's own decoding) against the label files the test made.
#include "core/scale_packing.h"
#include "label_fixture.h"
#include "recording_report.h"
#include "scale_link/label_images.h"
#include "scale_link/scale_transfer.h"
#include "scale_rig.h"
#include "scale_sim/label_store.h"

#include <gtest/gtest.h>

using namespace tmk5824;
using namespace testsupport;
using namespace labelfixture;

namespace {

struct LabelRig : ScaleRig {
    RecordingReport report;
    ScaleProfile profile;
    tmk::MemoryMap map;
    ScaleTransfer transfer{comm, profile, report, folder.path(), map};
};

// The parts of header504 as a scale keeps them: enabled, x, y, font, direction, and the format
// byte (alignment for parts 1 and 2, columns x 16 + alignment for part 4, else rows).
std::array<scalesim::HeldLabelPart, 31> expectedParts(bool withBarcode)
{
    std::array<scalesim::HeldLabelPart, 31> p{};
    p[0] = {1, 10, 20, 2, 1, 3};
    p[1] = {1, 300, 40, 5, 0x13, 1};
    p[4] = {1, 0x1234, 0x0567, 7, 2, 9 * 16 + 2};
    p[12] = {1, 64, 128, 3, 0, 6};
    if (!withBarcode)
        p[30] = {1, 1, 2, 5, 6, 4};
    return p;
}

QByteArray rowsOf(int width, int height, int rowBytes)
{
    const QByteArray bits = picture(width / 8 * height);
    QByteArray out;
    for (int r = 0; r < height; ++r) {
        QByteArray row = bits.mid(r * (width / 8), width / 8).left(rowBytes);
        row.append(rowBytes - row.size(), '\0');
        out += row;
    }
    return out;
}

} // namespace

TEST(LabelDownload, EachFamilyHoldsTheLabelFilesSent)
{
    using M = scalesim::ScaleModel;
    struct Case { const char *name; M model; int rowBytesD0, rowBytesD1; };
    auto model = [](M::Plu plu, M::Family family, quint16 firmware, int byte23 = 0, bool rows56 = true) {
        M m;
        m.labelFlagA = rows56;
        m.plu = plu;
        m.family = family;
        m.firmwareWord = firmware;
        m.byte23 = byte23;
        return m;
    };
    const Case cases[] = {
        {"KN 1024", model(M::Plu1024, M::KN, 0x1560), 56, 56},
        {"KM old firmware", model(M::PluUnlimited, M::KM, 0x1500), 56, 56},
        {"KM new firmware", model(M::PluUnlimited, M::KM, 0x1600), 56, 56},
        {"KT, flag B", model(M::PluUnlimited, M::KT, 0x1600, 1), 56, 56},
        {"KT, flag A only", model(M::PluUnlimited, M::KT, 0x1600, 0), 56, 56},
        {"KT, rows of 72", model(M::PluUnlimited, M::KT, 0x1600, 0, false), 72, 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LabelRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), c.model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        ASSERT_TRUE(rig.comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
        ASSERT_TRUE(rig.transfer.IdentifyScale());
        rig.transfer.IsOldScaleFirmware();

        // D0 an AL file of 448 x 40 dots, D1 a BL file of 320 x 24.
        rig.folder.write(QStringLiteral("d0.scr"), alFile(448, 40));
        rig.folder.write(QStringLiteral("d1.scr"), blFile(320, 24));
        QString error;
        ASSERT_TRUE(BuildLabelImages(rig.folder.path(), rig.folder.file(QStringLiteral("d0.scr")), kLabelD0,
                                     rig.profile, rig.map, &error)) << error.toStdString();
        ASSERT_TRUE(BuildLabelImages(rig.folder.path(), rig.folder.file(QStringLiteral("d1.scr")), kLabelD1,
                                     rig.profile, rig.map, &error)) << error.toStdString();
        ASSERT_TRUE(rig.transfer.SendImageFile(ImgLabelD0));
        ASSERT_TRUE(rig.transfer.SendImageFile(ImgLabelD1));

        struct Want { int number, width, height, rowBytes; };
        for (const Want &w : {Want{6, 448, 40, c.rowBytesD0}, Want{7, 320, 24, c.rowBytesD1}}) {
            SCOPED_TRACE(w.number);
            const scalesim::HeldLabel held =
                rig.sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::heldLabel(s, w.number); });
            ASSERT_TRUE(held.present);
            EXPECT_EQ(held.width, w.width);
            EXPECT_EQ(held.height, w.height);
            // Part 30's place holds the barcode block of an AL or BL file. A 1024-PLU scale
            // keeps D0 and D1 in one block, the first 128 bytes of each (parts 0..14): D0's upper
            // half is D1's, and neither keeps a composition of its own.
            const bool shared = c.model.plu == M::Plu1024;
            const auto parts = expectedParts(true);
            for (int i = 0; i < (shared ? 15 : 30); ++i)
                EXPECT_EQ(held.parts[i], parts[i]) << "part " << i;
            // The composition's elements as the label's element table names them, then part
            // 30's direction and rows.
            if (!shared) {
                EXPECT_EQ(held.barcode.toHex(' '), QByteArray("a6 05 66 91 00 00 06 04"));
            }
            EXPECT_EQ(held.qrBlock, QByteArray(1024, 'q'));
            EXPECT_EQ(held.rowBytes, w.rowBytes);
            EXPECT_EQ(held.picture, rowsOf(w.width, w.height, w.rowBytes));
        }
    }
}

TEST(LabelDownload, ARefusedLabelFileSendsNothing)
{
    scalesim::ScaleModel km;
    km.plu = scalesim::ScaleModel::PluUnlimited;
    km.family = scalesim::ScaleModel::KM;
    LabelRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), km);
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    ASSERT_TRUE(rig.comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
    ASSERT_TRUE(rig.transfer.IdentifyScale());

    // A label file that ends inside its picture, then a sound one.
    const QByteArray good = alFile(448, 40);
    rig.folder.write(QStringLiteral("cut.scr"), good.left(good.size() - 1024 - 100));
    rig.folder.write(QStringLiteral("good.scr"), good);
    rig.report.all.clear();
    EXPECT_FALSE(SendLabel(rig.transfer, rig.profile, rig.map, rig.folder.path(), rig.folder.file(QStringLiteral("cut.scr")),
                           kLabelD0, rig.report));
    ASSERT_EQ(rig.report.all.size(), 1);
    EXPECT_TRUE(rig.report.all[0].startsWith(QStringLiteral("cut.scr: The label file ends before its picture")))
        << rig.report.all[0].toStdString();
    for (int command : {0, 9, 0x90, 0x91})
        EXPECT_EQ(rig.logCount(command), 0) << command;
    EXPECT_FALSE(rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldLabel(s, 6); }).present);

    EXPECT_TRUE(SendLabel(rig.transfer, rig.profile, rig.map, rig.folder.path(), rig.folder.file(QStringLiteral("good.scr")),
                          kLabelD0, rig.report));
    EXPECT_FALSE(rig.profile.OldFirmware);
    EXPECT_EQ(rig.logCount(0x90, 0), 1);
    EXPECT_EQ(rig.logCount(0x91), 13); // 9 picture blocks and the 4 of the QR block
    EXPECT_TRUE(rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldLabel(s, 6); }).present);
}

TEST(LabelDownload, APictureLongerThanTheLabelsAreaIsRefusedNamingTheLabelItWouldOverwrite)
{
    // A KN scale keeps 96 blocks a label (picture and the 4 of the QR block): rows of 56 bytes
    // fill them at 420 rows; 424 rows (53 mm) need 93 + 4, 560 rows (70 mm) 123 + 4.
    using M = scalesim::ScaleModel;
    M kn;
    kn.plu = M::Plu1024;
    kn.family = M::KN;
    M km;
    km.plu = M::PluUnlimited;
    km.family = M::KM;
    km.firmwareWord = 0x1600;
    km.labelFlagA = false; // rows of 72 bytes
    struct Case { const char *name; M model; int number, height; QString refusal; };
    const Case cases[] = {
        {"KN D0 420 rows", kn, kLabelD0, 420, QString()},
        {"KN D0 53 mm", kn, kLabelD0, 424, QStringLiteral("overwrite the picture of label D1")},
        {"KN D0 70 mm", kn, kLabelD0, 560, QStringLiteral("overwrite the picture of label D1")},
        {"KN D1 70 mm", kn, kLabelD1, 560, QStringLiteral("overwrite the picture of label A0")},
        {"KM new firmware D0 70 mm", km, kLabelD0, 560, QString()}, // a label a block column of its own
        // 896 rows of 72 bytes and the QR block fill the 256 blocks of the extended address exactly.
        {"KM new firmware D0 112 mm", km, kLabelD0, 896, QString()},
        // 1120 rows of 72 bytes: 315 blocks and the QR block's 4, past the 256 of the extended
        // address, whose block 256 would be the label's block 0 again.
        {"KM new firmware D0 140 mm", km, kLabelD0, 1120,
         QStringLiteral("takes 319 blocks (315 picture blocks and the 4 of its QR block)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LabelRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), c.model);
        ASSERT_TRUE(rig.start());
        rig.useUdp(0);
        ASSERT_TRUE(rig.comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
        ASSERT_TRUE(rig.transfer.IdentifyScale());
        rig.folder.write(QStringLiteral("tall.scr"), alFile(448, c.height));
        rig.report.all.clear();
        const bool sent = SendLabel(rig.transfer, rig.profile, rig.map, rig.folder.path(),
                                    rig.folder.file(QStringLiteral("tall.scr")), c.number, rig.report);
        const auto held = [&](int number) {
            return rig.sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::heldLabel(s, number); });
        };
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(sent) << rig.report.all.join(u'\n').toStdString();
            EXPECT_TRUE(held(c.number).present);
            EXPECT_EQ(held(c.number).height, c.height);
            continue;
        }
        EXPECT_FALSE(sent);
        ASSERT_EQ(rig.report.all.size(), 1);
        EXPECT_TRUE(rig.report.all[0].contains(c.refusal)) << rig.report.all[0].toStdString();
        for (int command : {0, 9, 0x90, 0x91})
            EXPECT_EQ(rig.logCount(command), 0) << command;
        EXPECT_FALSE(held(c.number).present);
    }
}
