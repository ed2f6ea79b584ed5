// One label file downloaded to two simulated scales of the same model, once by Tagsmith and
// once by TMK5824's label download: the scales hold the same bytes (format block, picture in the
// scale's rows, QR block), and Tagsmith's upload from either scale gives the label of the file
// back.
#include "scale_rig.h"
#include "tests/scale_link/recording_report.h"
#include "scale_sim/label_store.h"

#include "label_editor/label_document.h"
#include "label_editor/label_transfer.h"
#include "scale_link/label_images.h"
#include "scale_link/scale_transfer.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/scale_connection.h"
#include "core/scale_memory_map.h"
#include "core/label_format_block.h"
#include "core/scale_packing.h"
#include "label_editor/label_pack.h"
#include "label_editor/ui/main_form.h"
#include "core/startup.h"
#include "label_editor/editor_settings.h"
#include "test_support.h"

#include <QAction>
#include <algorithm>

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
    profile.LabelFlagA = true; // the scale's byte 22 is not 01h: rows of 56 bytes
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
    // Both encode the composition's six elements (the constant II with its element's own
    // length, 9) and leave part 30's direction (1) and rows at 254..255, so the end byte follows
    // at 255.
    EXPECT_EQ(a.barcode.toHex(' '), QByteArray("05 7a c9 00 00 00 01 df"));
    EXPECT_EQ(b.barcode.toHex(' '), QByteArray("05 7a c9 00 00 00 01 df"));
    for (int p = 0; p < 31; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(a.parts[size_t(p)], b.parts[size_t(p)]);
    }
    // The QR block follows the picture from both.
    const int n = pictureBlockCount(448, 320, desc.rowLayout);
    for (ScaleRig *rig : {&fromTmk, &fromTagsmith})
        EXPECT_EQ(rig->sim.withScale(0, [&](scalesim::SimScale &s) {
                      return scalesim::labelBlocksHeld(s, 6, n + 4).mid(n * 256); }),
                  label.qrBlock);
}

namespace {

using M = scalesim::ScaleModel;

M scaleOf(M::Plu plu, M::Family family, bool rows56, int byte23 = 1)
{
    M m;
    m.plu = plu;
    m.family = family;
    m.labelFlagA = rows56;
    m.byte23 = byte23;
    m.firmwareWord = 0x1600;
    return m;
}

// The panel a label file's composition shows in a window that showed nothing before.
CompositionPanel panelOf(const QByteArray &composition)
{
    CompositionPanel panel{};
    DecodeBarcodeComposition(composition, panel);
    return panel;
}

// The parts a case puts on the label.
enum PartCase { RightAlignedName, UnitPriceColumns, RightAlignedPrice, CompositionAndBarcode, QrPart };

Label labelOf(int number, int widthMm, PartCase part, const LabelEnv &env)
{
    Label l = NewLabel(widthMm, 40, number, env);
    l.header.printDirection = 18; // 90 degrees
    placePart(l, PartMessage1, 0, 200, env);
    switch (part) {
    case RightAlignedName:
        placePart(l, PartName, 24, 16, env);
        l.part(PartName).alignment = 2;      // goes with its right edge, x + width / 3
        break;
    case UnitPriceColumns:
        placePart(l, PartUnitPrice, 40, 80, env);
        l.part(PartUnitPrice).columns = 7;   // 7 x 16 + 1
        l.part(PartUnitPrice).alignment = 1;
        placePart(l, PartPrice, 8, 140, env);
        break;
    case RightAlignedPrice:
        placePart(l, PartPrice, 16, 120, env);
        l.part(PartPrice).columns = 16;      // 16 x 16 + 2 is 2 modulo 256: the right edge goes
        l.part(PartPrice).alignment = 2;
        l.part(PartPrice).font = 0;          // 8 dots a column: 128 dots wide
        break;
    case CompositionAndBarcode:
        placePart(l, PartBarcode, 16, 100, env);
        // Weight 5 digits, unit price 10, constant II, the end byte D0h | 15.
        l.composition = QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8);
        break;
    case QrPart:
        placePart(l, PartQr, 100, 60, env);
        l.qrBlock[5] = 3;                    // cell width 4: the QR part's size
        l.qrBlock[256 + 4] = 'Q';            // content "QBC"
        break;
    }
    // A picture that tells rows and columns apart: a diagonal and a full top and bottom row.
    for (int x = 0; x < l.width(); ++x) {
        l.bitmap.setPixel(x, 2, 0xFF000000);
        l.bitmap.setPixel(x, l.height() - 1, 0xFF000000);
    }
    for (int y = 0; y < l.height(); ++y)
        l.bitmap.setPixel((y * 3) % l.width(), y, 0xFF000000);
    return l;
}

LabelTransfer::Env tagsmithEnv(ScaleRig &rig, ScaleDescription &desc, const tmk::MemoryMap &map)
{
    LabelTransfer::Env e;
    e.comm = &rig.comm;
    e.model = &desc;
    e.link = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(0), 1234);
    e.addresses.labelFormatBase = map.labelFormatBase;
    e.addresses.backgroundBase = map.backgroundBase;
    e.map = map;
    return e;
}

// The scale's own bytes of a label: its format block as received, its picture in its rows and
// the QR block after it.
struct ScaleBytes {
    QByteArray format, picture, qr;
    int rowBytes = 0;
};
ScaleBytes scaleBytes(ScaleRig &rig, int number)
{
    return rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        const scalesim::HeldLabel held = scalesim::heldLabel(s, number);
        return ScaleBytes{scalesim::labelFormatHeld(s, number), held.picture, held.qrBlock, held.rowBytes};
    });
}

// Dots of two labels' pictures that differ.
int differingDots(Label a, Label b)
{
    LabelEnv env;
    const QByteArray x = BuildLabelBitmap(a, RowsOfWidth, env), y = BuildLabelBitmap(b, RowsOfWidth, env);
    if (x.size() != y.size())
        return -1;
    int n = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        n += __builtin_popcount(unsigned(quint8(x[i]) ^ quint8(y[i])));
    return n;
}

} // namespace

// Every family (KN in both row lengths, KT, KM), label widths up to the scale's row, and the parts
// whose bytes the two programs once built apart: one label file through TMK5824's label download
// and through Tagsmith's gives the scale the same bytes, and Tagsmith's upload from either scale
// gives the file's label back: the same format block, every dot of the picture, the QR block,
// and a right-aligned part at the x of the file.
TEST(SameLabelBothPrograms, EveryFamilyWidthAndPartGivesTheScaleTheSameBytesAndComesBack)
{
    struct Family { const char *name; M model; int rowBytes; int number; };
    const Family families[] = {
        {"KN 1024, rows of 56", scaleOf(M::Plu1024, M::KN, true), 56, 6},
        {"KN 1024, rows of 72", scaleOf(M::Plu1024, M::KN, false), 72, 6},
        {"KN 5120", scaleOf(M::Plu5120, M::KN, true, 0), 56, 6},
        {"KT", scaleOf(M::PluUnlimited, M::KT, true), 56, 7},
        {"KT, flag B clear, rows of 72", scaleOf(M::PluUnlimited, M::KT, false, 0), 72, 6},
        {"KM", scaleOf(M::PluUnlimited, M::KM, true), 56, 7},
    };
    const PartCase parts[] = {RightAlignedName, UnitPriceColumns, RightAlignedPrice, CompositionAndBarcode, QrPart};
    const char *partNames[] = {"right-aligned name", "unit price columns", "right-aligned price",
                               "composition and barcode", "QR part"};
    const tmk::MemoryMap map;
    LabelEnv env;
    for (const Family &f : families) {
        for (int widthMm : {40, 56, 72}) {
            if (widthMm * 8 > f.rowBytes * 8)
                continue; // wider than the scale's print row
            for (PartCase part : parts) {
                SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(widthMm) + " mm, " + partNames[part]);
                Label label = labelOf(f.number, widthMm, part, env);
                const QByteArray file = labelFileBytes(label, tmk::LabelFile::BL, env);
                Label fromFile;
                QString error;
                ASSERT_TRUE(readLabelBytes(file, fromFile, env, &error)) << error.toStdString();

                ScaleRig viaTmk, viaTagsmith;
                for (ScaleRig *rig : {&viaTmk, &viaTagsmith}) {
                    rig->addUdpScale(QStringLiteral("127.0.0.1"), f.model);
                    ASSERT_TRUE(rig->start());
                }

                // TMK5824: connect, identify, the label image of the file, sent record by record.
                {
                    RecordingReport report;
                    tmk5824::ScaleProfile profile;
                    tmk5824::ScaleTransfer transfer{viaTmk.comm, profile, report, viaTmk.folder.path(), map};
                    viaTmk.useUdp(0);
                    ASSERT_TRUE(viaTmk.comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
                    ASSERT_TRUE(transfer.IdentifyScale());
                    viaTmk.folder.write(QStringLiteral("label.scr"), file);
                    ASSERT_TRUE(tmk5824::SendLabel(transfer, profile, map, viaTmk.folder.path(),
                                                   viaTmk.folder.file(QStringLiteral("label.scr")), f.number, report))
                        << report.all.join(u'\n').toStdString();
                }

                // Tagsmith: the file opened, its panel showing the file's composition.
                {
                    Label opened = fromFile;
                    ScaleDescription desc;
                    CompositionPanel panel{};
                    DecodeBarcodeComposition(opened.composition, panel);
                    ASSERT_TRUE(LabelTransfer(tagsmithEnv(viaTagsmith, desc, map)).download(opened, panel));
                    EXPECT_EQ(desc.rowLayout, f.rowBytes == 56 ? 1 : 0);
                }

                const ScaleBytes a = scaleBytes(viaTmk, f.number), b = scaleBytes(viaTagsmith, f.number);
                ASSERT_EQ(a.format.size(), 256);
                EXPECT_EQ(a.format.toHex(' '), b.format.toHex(' '));
                EXPECT_EQ(a.rowBytes, f.rowBytes);
                EXPECT_EQ(a.picture.size(), qsizetype(f.rowBytes) * 320);
                EXPECT_EQ(a.picture, b.picture);
                EXPECT_EQ(a.qr, b.qr);
                EXPECT_EQ(a.qr, fromFile.qrBlock);

                // Tagsmith's upload from each scale: the file's label.
                Label sentLabel = fromFile;
                const QByteArray fileBlock = MakeLabelFormat(sentLabel, panelOf(fromFile.composition), env);
                for (ScaleRig *rig : {&viaTmk, &viaTagsmith}) {
                    SCOPED_TRACE(rig == &viaTmk ? "sent by TMK5824" : "sent by Tagsmith");
                    ScaleDescription desc;
                    Label back;
                    ASSERT_TRUE(LabelTransfer(tagsmithEnv(*rig, desc, map)).upload(f.number, back));
                    EXPECT_EQ(back.width(), fromFile.width());
                    EXPECT_EQ(back.height(), fromFile.height());
                    EXPECT_EQ(back.header.printDirection, 18);
                    EXPECT_EQ(differingDots(back, fromFile), 0);
                    EXPECT_EQ(back.qrBlock, fromFile.qrBlock);
                    for (int p : {int(PartName), int(PartUnitPrice), int(PartPrice), int(PartBarcode), int(PartQr)}) {
                        EXPECT_EQ(back.present(p), fromFile.present(p)) << p;
                        if (!fromFile.present(p))
                            continue;
                        EXPECT_EQ(back.part(p).y, fromFile.part(p).y) << p;
                        if (part == RightAlignedPrice && p == PartPrice) {
                            // 16 columns are not in the block (16 x 16 + 2 is 2): the right edge
                            // comes back where it was, the x by the default column count.
                            Label file = fromFile;
                            EXPECT_EQ(back.part(p).x + GetPartWidth(back, p, env),
                                      file.part(p).x + GetPartWidth(file, p, env));
                            continue;
                        }
                        EXPECT_EQ(back.part(p).x, fromFile.part(p).x) << p;
                    }
                    if (part == RightAlignedPrice)
                        continue;
                    Label again = back;
                    EXPECT_EQ(MakeLabelFormat(again, panelOf(back.composition), env).toHex(' '),
                              fileBlock.toHex(' '));
                }
            }
        }
    }
}

// A label file's constant II (C0h, no digits in the byte) reaches the scale with its element's
// own length from both programs: TMK5824's label download, and Tagsmith's window with the
// composition panel it holds, after it sent and took back a label whose constant II has 5
// digits. The two scales hold the same format block.
TEST(SameLabelBothPrograms, AConstantIIGoesWithItsOwnLengthFromBothProgramsWhateverTheWindowShowedBefore)
{
    LabelEnv env;
    const auto fileOf = [&](const QByteArray &composition) {
        Label label = NewLabel(56, 40, 6, env);
        placePart(label, PartBarcode, 16, 200, env);
        label.composition = composition;
        return labelFileBytes(label, tmk::LabelFile::BL, env);
    };
    // Weight 5 digits, unit price 10, constant II (of 5 digits in the first), the end byte.
    const QByteArray withFive = fileOf(QByteArray("\x05\x7A\xC5\xDF\x00\x00\x00\x00", 8));
    const QByteArray constant = fileOf(QByteArray("\x05\x7A\xC0\xDF\x00\x00\x00\x00", 8));

    ScaleRig viaTmk, viaTagsmith;
    for (ScaleRig *rig : {&viaTmk, &viaTagsmith}) {
        rig->addUdpScale();
        ASSERT_TRUE(rig->start());
        rig->folder.write(QStringLiteral("five.scr"), withFive);
        rig->folder.write(QStringLiteral("constant.scr"), constant);
    }

    // Tagsmith's window: the label with the 5-digit constant II goes to the scale and comes
    // back; then the file with C0h is opened and sent from the same window.
    {
        TMainForm form(viaTagsmith.folder.path());
        QStringList errors;
        auto &h = form.hooks();
        h.link = [&]() -> std::optional<tmk::LinkTarget> {
            return tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), viaTagsmith.sim.udpPort(0), 1234);
        };
        h.confirm = [](const QString &) { return true; };
        h.inform = [](const QString &) {};
        h.showError = [&](const QString &t) { errors << t; };
        h.askSave = [](const QString &, const QString &) { return SaveAnswer::No; };
        h.waitProgress = [] {};
        ASSERT_TRUE(form.OpenscrFile(viaTagsmith.folder.file(QStringLiteral("five.scr"))));
        form.action(QStringLiteral("DownloadItem"))->trigger();
        ASSERT_EQ(scaleBytes(viaTagsmith, 6).format.mid(248, 3).toHex(' '), QByteArray("05 7a c5"));
        form.action(QStringLiteral("UploadItem"))->trigger();
        ASSERT_EQ(form.document().label.composition.left(3).toHex(' '), QByteArray("05 7a c5"));
        ASSERT_TRUE(form.OpenscrFile(viaTagsmith.folder.file(QStringLiteral("constant.scr"))));
        form.action(QStringLiteral("DownloadItem"))->trigger();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }

    // TMK5824: connect, identify, the label image of the same file.
    {
        RecordingReport report;
        tmk5824::ScaleProfile profile;
        const tmk::MemoryMap map;
        tmk5824::ScaleTransfer transfer{viaTmk.comm, profile, report, viaTmk.folder.path(), map};
        viaTmk.useUdp(0);
        ASSERT_TRUE(viaTmk.comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
        ASSERT_TRUE(transfer.IdentifyScale());
        ASSERT_TRUE(tmk5824::SendLabel(transfer, profile, map, viaTmk.folder.path(),
                                       viaTmk.folder.file(QStringLiteral("constant.scr")), 6, report))
            << report.all.join(u'\n').toStdString();
    }

    const ScaleBytes a = scaleBytes(viaTmk, 6), b = scaleBytes(viaTagsmith, 6);
    ASSERT_EQ(a.format.size(), 256);
    // Part 30's direction (1) at 254, so the end byte follows at 255.
    EXPECT_EQ(a.format.mid(248, 8).toHex(' '), QByteArray("05 7a c9 00 00 00 01 df"));
    EXPECT_EQ(b.format.toHex(' '), a.format.toHex(' '));
}

// One [Address] map for the three programs: read from a folder without [Address] keys, TMK5824,
// Itemdesk and Tagsmith take the same bases; on every model the areas each program writes, and
// all of them together, share no block; and TMK5824 and Tagsmith send D0 and D1 to the same
// blocks. Some labels above D1 that a KN scale takes with the plain commands find no room of
// their own there (A0's pictures on the 16x32 font from block 960, B0's and B1's format on the
// key table's block 0FDh, every one on the extended PLU area of a 5120-PLU scale from block
// 1024): Tagsmith's check refuses them, naming the areas.
TEST(OneMemoryMap, TheThreeProgramsDefaultsAgreeAndFitEveryModel)
{
    testsupport::TempFolder dir;
    const tmk::MemoryMap tmkMap = tmk::InitStartup(dir.path()).values().memoryMap;
    const itemdesk::ItemdeskSettings item = itemdesk::readItemdeskSettings(dir.path());
    const EditorStartup editor = readEditorStartup(dir.path());
    const auto fields = [](const tmk::MemoryMap &m) {
        return QList<int>{m.pluBase, m.pluBaseExt, m.messageBase, m.font24, m.font24Ext, m.index24, m.index24Ext,
                          m.lfzk, m.lfzkExt, m.backgroundBase, m.labelFormatBase, m.font8x16, m.font8x24,
                          m.font16x32, m.im};
    };
    const QList<int> suite{512, 1024, 312, 2048, 3840, 3039, 4089, 2560, 2048, 768, 248, 256, 272, 960, 3984};
    EXPECT_EQ(fields(tmkMap), suite);
    EXPECT_EQ(fields(item.addressMap), suite);
    EXPECT_EQ(fields(editor.memoryMap), suite);
    EXPECT_EQ((QList<int>{item.pluBase, item.pluBaseExt, item.messageBase, item.font24, item.font24Ext, item.index24,
                          item.index24Ext}),
              suite.mid(0, 7));
    EXPECT_EQ(editor.labelFormatBase, 248);
    EXPECT_EQ(editor.backgroundBase, 768);
    const LabelAddresses addresses{editor.labelFormatBase, editor.backgroundBase};

    struct Model { const char *name; int pluType; QString family; bool oldFirmware; QList<int> refused; };
    const Model models[] = {
        {"KN 1024", 0, QStringLiteral("KN"), false, {8, 10, 11}},
        {"KN 5120", 1, QStringLiteral("KN"), false, {8, 9, 10, 11, 12, 13, 14, 15}},
        {"KT", 2, QStringLiteral("KT"), false, {}},
        {"KM new firmware", 2, QStringLiteral("KM"), false, {}},
        {"KM old firmware", 2, QStringLiteral("KM"), true, {}},
    };
    for (const Model &m : models) {
        SCOPED_TRACE(m.name);
        tmk5824::ScaleProfile profile;
        profile.PluType = m.pluType;
        profile.Family = m.family;
        profile.OldFirmware = m.oldFirmware;
        itemdesk::ScaleDescription desk;
        desk.memoryType = m.pluType;
        desk.familyCode = m.family;
        ScaleDescription tag;
        tag.scaleType = m.family;
        tag.memoryType = m.pluType;
        tag.oldFirmware = m.oldFirmware;

        QList<tmk::ScaleAreaPlan> plans{tmk5824::ScaleAreaPlanFor(profile, tmkMap, QStringLiteral("CHINESE"), false),
                                        itemdesk::ScaleAreaPlanFor(item, desk),
                                        labelEditorAreaPlan(tag, editor.memoryMap, addresses, 0)};
        for (int number = 6; number <= 15; ++number) {
            const tmk::ScaleAreaPlan p = labelEditorAreaPlan(tag, editor.memoryMap, addresses, number);
            const QString overlap = tmk::ScaleMemoryMapOverlap(p);
            if (m.refused.contains(number)) {
                const QString pair = tmk::labelKindText(number & ~1) + u'/' + tmk::labelKindText(number | 1);
                EXPECT_TRUE(overlap.contains(QStringLiteral("label %1 picture").arg(tmk::labelKindText(number)))
                            || overlap.contains(QStringLiteral("label %1 format").arg(pair)))
                    << number << ": " << overlap.toStdString();
                continue;
            }
            plans << p;
        }
        // Each program's areas, and every area of the three together (an area two programs write
        // counted once).
        QList<tmk::ScaleArea> all;
        for (const tmk::ScaleAreaPlan &p : plans) {
            EXPECT_EQ(tmk::ScaleMemoryMapOverlap(p), QString());
            for (const tmk::ScaleArea &a : tmk::ScaleAreasOf(p)) {
                const bool known = std::any_of(all.begin(), all.end(), [&](const tmk::ScaleArea &b) {
                    return a.name == b.name && a.first == b.first && a.count == b.count;
                });
                if (!known)
                    all << a;
            }
        }
        EXPECT_EQ(tmk::ScaleAreaOverlap(all), QString());

        // D0 and D1 land on the same blocks from either program, a KM scale of old firmware's
        // with the plain commands.
        for (int number : {6, 7}) {
            EXPECT_EQ(tmk5824::LabelFormatRecord(profile, tmkMap, number), formatDownloadRecord(tag, number, addresses));
            for (int block = 0; block < 96; ++block)
                ASSERT_EQ(tmk5824::LabelPictureRecord(profile, tmkMap, number, block),
                          blockDownloadRecord(tag, number, block, addresses))
                    << number << " " << block;
        }
    }
}

// A folder's own [Address] map: each key moves its own base, and only that, in the three
// programs, and the areas placed by it are where the keys put them (the fixed fonts, whose
// default bases lie next to each other, included). A font moved onto the message area is named
// by the check with its own blocks and key.
TEST(OneMemoryMap, EveryAddressKeyMovesItsOwnBaseInTheThreePrograms)
{
    using tmk::MemoryMap;
    struct Key { const char *key; int MemoryMap::*base; int value; };
    const Key keys[] = {
        {"PLU Base", &MemoryMap::pluBase, 4608},
        {"PLU Base Ext", &MemoryMap::pluBaseExt, 8192},
        {"Message Base", &MemoryMap::messageBase, 4200},
        {"24x24 Font", &MemoryMap::font24, 12000},
        {"24x24 Font Ext", &MemoryMap::font24Ext, 13000},
        {"24x24 Index", &MemoryMap::index24, 14000},
        {"24x24 Index Ext", &MemoryMap::index24Ext, 14100},
        {"LFZK", &MemoryMap::lfzk, 15000},
        {"LFZK Ext", &MemoryMap::lfzkExt, 16000},
        {"Background Base", &MemoryMap::backgroundBase, 5000},
        {"Label Format Base", &MemoryMap::labelFormatBase, 4100},
        {"8x16 Font", &MemoryMap::font8x16, 4400},
        {"8x24 Font", &MemoryMap::font8x24, 4480},
        {"16x32 Font", &MemoryMap::font16x32, 4520},
        {"IM", &MemoryMap::im, 17000},
    };
    const auto settings = [&](const char *key = "", int value = 0) {
        QByteArray b = "[Address]\r\n";
        for (const Key &k : keys)
            b += QByteArray(k.key) + '=' + QByteArray::number(qstrcmp(k.key, key) == 0 ? value : k.value) + "\r\n";
        return b;
    };
    TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), settings());
    const tmk::MemoryMap tmkMap = tmk::InitStartup(dir.path()).values().memoryMap;
    const itemdesk::ItemdeskSettings item = itemdesk::readItemdeskSettings(dir.path());
    const EditorStartup editor = readEditorStartup(dir.path());
    for (const Key &k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(tmkMap.*k.base, k.value);
        EXPECT_EQ(item.addressMap.*k.base, k.value);
        EXPECT_EQ(editor.memoryMap.*k.base, k.value);
    }

    // The areas TMK5824 writes on a 1024-PLU scale lie at the folder's bases and share no block.
    tmk5824::ScaleProfile profile;
    profile.PluType = 0;
    profile.Family = QStringLiteral("KN");
    const tmk::ScaleAreaPlan plan = tmk5824::ScaleAreaPlanFor(profile, tmkMap, QStringLiteral("CHINESE"), false);
    EXPECT_EQ(tmk::ScaleMemoryMapOverlap(plan), QString());
    QHash<QString, std::pair<int, int>> placed;
    for (const tmk::ScaleArea &a : tmk::ScaleAreasOf(plan))
        placed.insert(a.name, {a.first, a.count});
    EXPECT_EQ(placed.value(QStringLiteral("8x16 font")), std::make_pair(4400, 16));
    EXPECT_EQ(placed.value(QStringLiteral("8x24 font")), std::make_pair(4480, 24));
    EXPECT_EQ(placed.value(QStringLiteral("16x32 font")), std::make_pair(4520, 64));
    EXPECT_EQ(placed.value(QStringLiteral("PLU area")), std::make_pair(4608, 256));
    EXPECT_EQ(placed.value(QStringLiteral("label D0 picture")), std::make_pair(5000, 96));

    // The 8x24 font moved onto the message area (4200..4396) is named with its own blocks.
    dir.write(QStringLiteral("SYSTEM.CFG"), settings("8x24 Font", 4370));
    const tmk::MemoryMap moved = tmk::InitStartup(dir.path()).values().memoryMap;
    EXPECT_EQ(tmk::ScaleMemoryMapOverlap(tmk5824::ScaleAreaPlanFor(profile, moved, QStringLiteral("CHINESE"), false)),
              QStringLiteral("The scale's memory map overlaps: the message area (blocks 4200..4396, [Address] "
                             "\"Message Base\") and the 8x24 font (blocks 4370..4393, [Address] \"8x24 Font\") share "
                             "blocks 4370..4393. Change [Address] \"Message Base\" or \"8x24 Font\" in SYSTEM.CFG; "
                             "nothing is sent to this scale."));
}
