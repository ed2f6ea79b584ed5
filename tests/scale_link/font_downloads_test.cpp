// Font libraries sent to simulated scales of every memory model: what each scale holds at the
// libraries' addresses is the library that was built. Also the extra characters of Update PLU.
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "plu_fixture.h"
#include "recording_report.h"
#include "scale_link/download_images.h"
#include "scale_link/download_runs.h"
#include "core/font_codes.h"
#include "core/startup.h"
#include "scale_link/font_downloads.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_rig.h"
#include "test_support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tmk5824;
using scalesim::ScaleModel;

namespace {

// A simulated scale of the given PLU capacity. Unlimited ones are of the KM family and all others
// of the KN family.
scalesim::ScaleModel modelOf(ScaleModel::Plu plu, int subType = 0)
{
    ScaleModel m;
    m.plu = plu;
    m.family = plu == ScaleModel::PluUnlimited ? ScaleModel::KM : ScaleModel::KN;
    m.subType = subType;
    return m;
}

// A scale rig with a transfer that records its report and uses a default memory map.
struct FontRig : testsupport::ScaleRig {
    RecordingReport report;
    ScaleProfile profile;
    tmk::MemoryMap map;
    ScaleTransfer transfer{comm, profile, report, folder.path(), map};

    // `bytes` bytes of the scale's memory area from block `base` on.
    QByteArray held(int scale, int area, int base, qsizetype bytes)
    {
        // Appends whole blocks from base on until at least `bytes` are held, then cuts to exactly
        // that many, so a size that ends inside a block still compares.
        return sim.withScale(scale, [&](scalesim::SimScale &s) {
            QByteArray out;
            for (int b = base; out.size() < bytes; ++b)
                out += s.block(area, b);
            return out.left(bytes);
        });
    }
    QByteArray file(const char *name) const
    {
        // Finds the file whatever the case of its name and reads it by the last part of that path.
        return folder.read(tmk::files::findNoCase(folder.path(), QString::fromLatin1(name)).section(u'/', -1));
    }
};

// The first n codes in rows of 94 from B0A1h, so n = 95 ends with B1A1h.
QList<quint16> gbCodes(int n)
{
    QList<quint16> codes;
    for (int i = 0; i < n; ++i)
        codes << quint16((0xB0 + i / 94) << 8 | (0xA1 + i % 94));
    return codes;
}

} // namespace

TEST(FontDownloads, ScalesOfEveryModelHoldTheBuiltLibraries)
{
    FontRig rig;
    const int small = rig.addUdpScale(QStringLiteral("127.0.0.1"), modelOf(ScaleModel::Plu1024));
    const int mid = rig.addUdpScale(QStringLiteral("127.0.0.2"), modelOf(ScaleModel::Plu5120));
    const int big = rig.addUdpScale(QStringLiteral("127.0.0.3"), modelOf(ScaleModel::PluUnlimited, 4));
    ASSERT_TRUE(rig.start());
    // Two extra characters, so Other.Hex holds two 4-byte entries (8 bytes) and Other.FNT two
    // 104-byte cells (208 bytes).
    rig.folder.write(QStringLiteral("OtherFnt.txt"), "\x81\x40\r\n\x81\x41\r\n");

    QStringList status;
    // Collects status lines, which are printed if preparation fails.
    FontLibraries libs(rig.folder.path(), FontLibrarySettings(), [&](const QString &t) { status << t; });
    FontDownloadChoice choice;
    choice.singleByte = choice.doubleByte = choice.other = true;
    FontDownloadContext context;
    // 1000 listed codes, all in use, are built into LFZK.FNT.
    context.codes = gbCodes(1000);
    context.inUse = 1000;
    QList<int> items;
    ASSERT_TRUE(PrepareFontItems(libs, choice, context, items)) << status.join(u'\n').toStdString();
    EXPECT_EQ(items, QList<int>({Img8x16, Img8x24, Img16x32, Img12x24, ImgLfzk, Img8H16, Img16H16, ImgOtherHex,
                                 ImgOtherFnt, Img12L24}));
    // 1000 cells of 72 bytes, plus one 16-byte filler after the first group of 910 cells.
    ASSERT_EQ(rig.file("LFZK.FNT").size(), 1000 * 72 + 16);

    using scalesim::commandArea;
    using scalesim::kRom;
    for (int scale : {small, mid, big}) {
        rig.comm.SetActive(0, QString(), 0);
        rig.useUdp(scale);
        // Identification fills the profile, and its PLU type and sub-type decide the items sent
        // and the bases checked below.
        ASSERT_TRUE(rig.transfer.IdentifyScale());
        // 16H16.FNT (1023 blocks at base 0 on every model) goes to the unlimited scale only,
        // to keep the test short.
        for (int item : items)
            if (((item != Img12L24 && item != Img24L24) || rig.profile.SubType == 4)
                && (item != Img16H16 || scale == big)) {
                ASSERT_TRUE(rig.transfer.SendImageFile(item)) << item;
            }
        // The 1024-PLU scale keeps LFZK.FNT at block 2560, and the others keep it at 2048.
        const bool first = rig.profile.PluType == kPluType1024;
        SCOPED_TRACE(scale);
        EXPECT_EQ(rig.held(scale, kRom, 256, 4096), rig.file("8X16.FNT"));
        EXPECT_EQ(rig.held(scale, kRom, 272, 6144), rig.file("8X24.FNT"));
        EXPECT_EQ(rig.held(scale, kRom, 960, 16384), rig.file("16X32.FNT"));
        EXPECT_EQ(rig.held(scale, kRom, first ? 2560 : 2048, 72016), rig.file("LFZK.FNT"));
        if (scale == big) {
            // 8178 cells of 32 bytes, the size of 16H16.FNT.
            EXPECT_EQ(rig.held(scale, commandArea(148), 0, 8178 * 32), rig.file("16H16.FNT"));
        }
        EXPECT_EQ(rig.held(scale, commandArea(146), 0, 8), rig.file("Other.Hex"));
        EXPECT_EQ(rig.held(scale, commandArea(147), 0, 208), rig.file("Other.FNT"));
        // 12X24.FNT only on unlimited scales (and sub-type 3); 12L24.FNT (after 8H16.FNT on the
        // same command) only on sub-type 4.
        const int area12 = rig.sim.withScale(scale, [](scalesim::SimScale &s) { return s.blockCount(commandArea(6)); });
        if (scale == big) {
            EXPECT_EQ(rig.held(scale, commandArea(6), 0, 12288), rig.file("12X24.FNT"));
            EXPECT_EQ(rig.held(scale, commandArea(149), 0, 9216), rig.file("12L24.FNT"));
        } else {
            EXPECT_EQ(area12, 0);
            EXPECT_EQ(rig.held(scale, commandArea(149), 0, 4096), rig.file("8H16.FNT"));
        }
    }
}

// The fixed fonts land at the bases the folder's SYSTEM.CFG gives them: here the 8x16 and 8x24
// fonts change places and the 16x32 font moves up.
TEST(FontDownloads, TheFixedFontsGoWhereTheFoldersAddressMapPutsThem)
{
    FontRig rig;
    const int scale = rig.addUdpScale(QStringLiteral("127.0.0.1"), modelOf(ScaleModel::Plu1024));
    ASSERT_TRUE(rig.start());
    // Swaps the 8x16 and 8x24 bases and moves the 16x32 font up to block 4400.
    rig.folder.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\n8x16 Font=280\r\n8x24 Font=256\r\n16x32 Font=4400\r\n");
    const tmk::MemoryMap map = tmk::InitStartup(rig.folder.path()).values().memoryMap;
    // A transfer of its own over the map read from that folder, because the rig's transfer keeps
    // the default map.
    ScaleTransfer transfer{rig.comm, rig.profile, rig.report, rig.folder.path(), map};

    QStringList status;
    FontLibraries libs(rig.folder.path(), FontLibrarySettings(), [&](const QString &t) { status << t; });
    FontDownloadChoice choice;
    // Only the single-byte libraries are prepared.
    choice.singleByte = true;
    QList<int> items;
    ASSERT_TRUE(PrepareFontItems(libs, choice, FontDownloadContext(), items)) << status.join(u'\n').toStdString();
    rig.useUdp(scale);
    ASSERT_TRUE(transfer.IdentifyScale());
    for (int item : {Img8x16, Img8x24, Img16x32}) {
        ASSERT_TRUE(items.contains(item)) << item;
        ASSERT_TRUE(transfer.SendImageFile(item)) << item;
    }
    EXPECT_EQ(rig.held(scale, scalesim::kRom, 280, 4096), rig.file("8X16.FNT"));
    EXPECT_EQ(rig.held(scale, scalesim::kRom, 256, 6144), rig.file("8X24.FNT"));
    EXPECT_EQ(rig.held(scale, scalesim::kRom, 4400, 16384), rig.file("16X32.FNT"));
}

TEST(FontDownloads, UserFontOfChineseNamesReachesTheScale)
{
    FontRig rig;
    const int small = rig.addUdpScale(QStringLiteral("127.0.0.1"), modelOf(ScaleModel::Plu1024));
    const int mid = rig.addUdpScale(QStringLiteral("127.0.0.2"), modelOf(ScaleModel::Plu5120));
    ASSERT_TRUE(rig.start());
    ImageSettings settings;
    settings.code = QStringLiteral("CHINESE");
    settings.area = QStringLiteral("CHINA");
    tmk::FontCodeMap fonts;
    FontLibraries libs(rig.folder.path(), FontLibrarySettings());
    // The image builder draws each new user glyph with the libraries' user-cell drawing, so
    // USER.FNT can be compared cell by cell.
    fonts.setGlyphDrawer([&](quint16 code) { return libs.drawUserCell(code); });
    ImageBuilder builder(rig.folder.path(), settings, rig.profile, fonts, rig.report, rig.report.language);
    QList<tmk::TPlu> plus = plufixture::makePlus(3);
    // Between them the names hold three different characters, and the shared one is counted once.
    // USER.FNT therefore has three cells in order of first use, and B9FAh, the second character of
    // plus[0], is cell 1.
    plus[0].Name = "\xD6\xD0\xB9\xFA";   // two user glyphs
    plus[2].Name = "\xB9\xFA\xC8\xCB";   // one more
    for (int scale : {small, mid}) {
        SCOPED_TRACE(scale);
        rig.comm.SetActive(0, QString(), 0);
        rig.useUdp(scale);
        ASSERT_TRUE(rig.transfer.IdentifyScale());
        ASSERT_TRUE(builder.BuildPLUImage(rig.folder.file(QStringLiteral("shop")), plus));
        ASSERT_TRUE(rig.transfer.SendImageFile(ImgUserFont));
        ASSERT_TRUE(rig.transfer.SendImageFile(ImgUserIndex));
        const bool first = rig.profile.PluType == kPluType1024;
        const QByteArray font = rig.file("USER.FNT");
        ASSERT_EQ(font.size(), 3 * 72);
        EXPECT_EQ(font.mid(72, 72), libs.drawUserCell(0xB9FA));
        // USER.FNT starts at block 2048 on a 1024-PLU scale and at 3840 on a 5120-PLU scale. The
        // index at block 3039 or 4089 lists the codes in cell order.
        EXPECT_EQ(rig.held(scale, scalesim::kRom, first ? 2048 : 3840, font.size()), font);
        EXPECT_EQ(rig.held(scale, scalesim::kRom, first ? 3039 : 4089, 6), QByteArray::fromHex("D6D0B9FAC8CB"));
    }
}

TEST(FontDownloads, UpdatePluSendsTheExtraCharactersBuiltNowOrNothing)
{
    testsupport::ScaleRig rig;
    const int scale = rig.addUdpScale(QStringLiteral("127.0.0.1"), modelOf(ScaleModel::Plu5120));
    ASSERT_TRUE(rig.start());
    rig.useUdp(scale);
    tmk::IniFile cfg(rig.folder.file(QStringLiteral("SYSTEM.CFG")));
    RecordingReport report;
    ScaleGrid grid;
    ScaleProfile profile;
    profile.PluType = kPluType5120;
    tmk::FontCodeMap fonts;
    // Every glyph is 72 bytes of 22h, so any built cell is recognisable.
    fonts.setGlyphDrawer([](quint16) { return QByteArray(72, '\x22'); });
    TransferControl control;
    DayLog log(rig.folder.path());
    DownloadRuns::Env e;
    e.programDir = e.workDir = rig.folder.path();
    e.cfg = &cfg;
    e.language = &report.language;
    e.images.code = QStringLiteral("CHINESE");
    e.images.area = QStringLiteral("CHINA");
    e.grid = &grid;
    e.comm = &rig.comm;
    e.profile = &profile;
    e.fonts = &fonts;
    e.control = &control;
    e.status = &report;
    e.log = &log;
    DownloadRuns runs(e);

    tmk::TPlu p = plufixture::makePlu(1);
    p.Name = "\x81\x41\xB0\xA1";   // a character outside GB2312, then one inside
    rig.folder.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes({p}));
    EXPECT_EQ(runs.UpdatePLUData(QStringLiteral("shop.TXU"), false), DownloadRuns::Step::Ok)
        << report.all.join(u'\n').toStdString();
    const QByteArray hex = rig.folder.read(QStringLiteral("Other.Hex"));
    const QByteArray fnt = rig.folder.read(QStringLiteral("Other.FNT"));
    // Only the first character enters the extra list. Other.Hex gets one 4-byte entry, its code
    // followed by offset 0, and Other.FNT gets one 104-byte cell.
    EXPECT_EQ(hex, QByteArray::fromHex("81410000"));
    EXPECT_EQ(fnt.size(), 104);
    const auto held = [&](int command) {
        return rig.sim.withScale(scale, [&](scalesim::SimScale &s) { return s.block(scalesim::commandArea(command), 0); });
    };
    // The scale holds the same bytes at the start of the areas of commands 146 and 147.
    EXPECT_EQ(held(146).left(4), hex);
    EXPECT_EQ(held(147).left(104), fnt);

    // A list the library cannot be built from: the step fails and the old files stay unsent.
    const int sentHex = rig.logCount(146), sentFnt = rig.logCount(147);
    ASSERT_GT(sentFnt, 0);
    // (more characters than Other.Hex's 16-bit offsets can index).
    rig.folder.write(QStringLiteral("OtherFnt.txt"), QByteArray("\x81\x41\r\n").repeated(632));
    // A character not yet listed, so the update has to rebuild the library.
    p.Name = "\x81\x43";
    rig.folder.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes({p}));
    report.all.clear();
    EXPECT_EQ(runs.UpdatePLUData(QStringLiteral("shop.TXU"), false), DownloadRuns::Step::Failed);
    EXPECT_TRUE(report.anyLineContains(QStringLiteral("can index at most 631"))) << report.all.join(u'\n').toStdString();
    // Neither command is sent again, and the Other.FNT built earlier stays as it was.
    EXPECT_EQ(rig.logCount(146), sentHex);
    EXPECT_EQ(rig.logCount(147), sentFnt);
    EXPECT_EQ(rig.folder.read(QStringLiteral("Other.FNT")), fnt);
}
