// One label file downloaded to two simulated scales of the same model, once by Tagsmith and
// once as TMK5824 builds and sends it: the scales hold the same picture and, part for part,
// the same label (read with the simulator's own decoding). Where the two programs' label format
// records are laid out differently by design, the test names the bytes.
#include "scale_rig.h"
#include "scale_sim/label_store.h"

#include "label_editor/label_document.h"
#include "label_editor/label_transfer.h"
#include "scale_link/label_images.h"

#include <gtest/gtest.h>

using namespace tagsmith;
using namespace testsupport;

TEST(SameLabelBothPrograms, TheScaleHoldsTheSameLabel)
{
    LabelEnv env;
    Label label = NewLabel(56, 40, 6, env);
    placePart(label, PartBarcode, 16, 200, env);
    placePart(label, PartName, 8, 16, env);
    placePart(label, PartPrice, 200, 120, env);
    placePart(label, PartLfCode, 0, 160, env);
    placePart(label, PartQr, 300, 180, env);
    for (int x = 0; x < 448; x += 3)
        label.bitmap.setPixel(x, x % 320, 0xFF000000);
    // Weight 5 digits, unit price 10, constant II, the end byte D0h | 15.
    const QByteArray composition("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8);
    label.composition = composition;
    const QByteArray file = labelFileBytes(label, tmk::LabelFile::BL, env);

    scalesim::ScaleModel model; // a KN 1024 scale: rows of 56 bytes for both programs
    ScaleRig fromTmk, fromTagsmith;
    for (ScaleRig *rig : {&fromTmk, &fromTagsmith}) {
        rig->addUdpScale(QStringLiteral("127.0.0.1"), model);
        ASSERT_TRUE(rig->start());
    }

    // TMK5824: its label image, record by record.
    tmk5824::ScaleProfile profile;
    profile.Family = QStringLiteral("KN");
    profile.LabelFlagB = true;
    tmk::MemoryMap map;
    QByteArray image;
    QString error;
    ASSERT_TRUE(tmk5824::BuildLabelImage(file, 6, profile, map, image, &error)) << error.toStdString();
    fromTmk.useUdp(0);
    for (int at = 0; at < image.size(); at += 261)
        ASSERT_TRUE(fromTmk.comm.SendRawRecord(reinterpret_cast<const quint8 *>(image.constData()) + at, 261));

    // Tagsmith, with the same addresses in SYSTEM.CFG.
    Label opened;
    ASSERT_TRUE(readLabelBytes(file, opened, env, &error));
    ScaleDescription desc;
    LabelTransfer::Env e;
    e.comm = &fromTagsmith.comm;
    e.model = &desc;
    e.link = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), fromTagsmith.sim.udpPort(0), 1234);
    e.addresses.labelFormatBase = map.labelFormatBase;
    e.addresses.backgroundBase = map.backgroundBase;
    CompositionPanel panel{};
    DecodeBarcodeComposition(opened.composition, panel);
    ASSERT_TRUE(LabelTransfer(e).download(opened, panel));

    const auto held = [](ScaleRig &rig) {
        return rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::heldLabel(s, 6); });
    };
    const scalesim::HeldLabel a = held(fromTmk), b = held(fromTagsmith);
    ASSERT_TRUE(a.present);
    ASSERT_TRUE(b.present);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.picture, b.picture);
    // The barcode composition reaches both scales as the file holds it.
    EXPECT_EQ(a.barcode.toHex(' '), composition.toHex(' '));
    EXPECT_EQ(b.barcode.toHex(' '), composition.toHex(' '));
    for (int p = 0; p < 31; ++p) {
        SCOPED_TRACE(p);
        if (p == 30)
            continue; // the barcode composition lies over part 30's record
        scalesim::HeldLabelPart x = a.parts[size_t(p)], y = b.parts[size_t(p)];
        if (p == PartUnitPrice) {
            // TMK5824 sends the alignment, Tagsmith columns x 16 + alignment.
            x.format = y.format = 0;
        }
        EXPECT_EQ(x, y);
    }
    // The QR block follows the picture only from Tagsmith.
    const int n = pictureBlockCount(448, 320, desc.rowLayout);
    EXPECT_EQ(fromTagsmith.sim.withScale(0, [&](scalesim::SimScale &s) {
                  return scalesim::labelBlocksHeld(s, 6, n + 4).mid(n * 256); }),
              label.qrBlock);
}
