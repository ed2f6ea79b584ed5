// The font libraries (file sizes, cell order, filler, rebuild rules, text outputs), the bounds
// of the scale font code spaces and the user font a PLU update takes over from the scale.
#include "core/base/files.h"
#include "hostile_files.h"
#include "plu_fixture.h"
#include "recording_report.h"
#include "scale_link/download_images.h"
#include "core/font_codes.h"
#include "scale_link/font_downloads.h"
#include "scale_link/font_libraries.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

struct Libraries {
    testsupport::TempFolder dir;
    QStringList status;
    std::function<bool(int, int, const QString &)> progress;
    FontLibraries libs{dir.path(), FontLibrarySettings(), [this](const QString &t) { status << t; },
                       [this](int c, int t, const QString &x) { return progress ? progress(c, t, x) : true; }};
    qint64 size(const QString &name) const { return QFileInfo(dir.file(name)).size(); }
};

QList<quint16> gbCodes(int n)
{
    QList<quint16> codes;
    for (int i = 0; i < n; ++i)
        codes << quint16((0xB0 + i / 94) << 8 | (0xA1 + i % 94));
    return codes;
}

} // namespace

TEST(FontLibraries, FixedLibrariesHaveTheirCellsAndAreBuiltOnce)
{
    Libraries l;
    l.dir.write(QStringLiteral("OtherFnt.txt"), "\x81\x40\r\nA\r\n\xFE\x4F\r\n");
    ASSERT_TRUE(l.libs.MakeScaleFonts(0, 6)) << l.status.join(u'\n').toStdString();
    ASSERT_TRUE(l.libs.MakeScaleFonts(8, 8));
    const struct { const char *file; qint64 bytes; } sizes[] = {
        {"8X16.FNT", 256 * 16}, {"8X24.FNT", 256 * 24}, {"16X32.FNT", 256 * 64}, {"12X24.FNT", 256 * 48},
        {"8H16.FNT", 256 * 16}, {"16H16.FNT", 8178 * 32}, {"Other.FNT", 3 * 104}, {"Other.Hex", 12},
        {"12L24.FNT", 256 * 36},
    };
    for (const auto &s : sizes)
        EXPECT_EQ(l.size(QString::fromLatin1(s.file)), s.bytes) << s.file;
    EXPECT_EQ(l.dir.read(QStringLiteral("Other.Hex")), hex("81400000" "41000068" "FE4F00D0"));

    // Cells in code order: the control codes blank, a letter drawn; 12X24 samples all 16 dots.
    const QByteArray f8x16 = l.dir.read(QStringLiteral("8X16.FNT"));
    EXPECT_EQ(f8x16.left(32 * 16), QByteArray(32 * 16, '\0'));
    EXPECT_NE(f8x16.mid('H' * 16, 16), QByteArray(16, '\0'));
    EXPECT_NE(f8x16.mid('H' * 16, 16), f8x16.mid('I' * 16, 16));

    // A file that exists (whatever the case of its name) is not built again.
    QFile::remove(l.dir.file(QStringLiteral("8X16.FNT")));
    l.dir.write(QStringLiteral("8x16.fnt"), "kept");
    ASSERT_TRUE(l.libs.MakeScaleFonts(0, 6));
    EXPECT_EQ(l.dir.read(QStringLiteral("8x16.fnt")), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(l.dir.file(QStringLiteral("8X16.FNT"))));

    // INDIA: the Devanagari block follows the 256 codes.
    Libraries india;
    FontLibrarySettings s;
    s.area = QStringLiteral("INDIA");
    india.libs.setSettings(s);
    ASSERT_TRUE(india.libs.MakeScaleFonts(3, 3));
    EXPECT_EQ(india.size(QStringLiteral("12X24.FNT")), 18432);
    // Each of the 128 Devanagari cells is drawn (by the Devanagari face fontconfig picks for
    // them), and no two are alike.
    const QByteArray f12x24 = india.dir.read(QStringLiteral("12X24.FNT"));
    constexpr int cellBytes = 2 * 24;
    QSet<QByteArray> devanagari;
    for (int i = 0; i < 128; ++i) {
        const QByteArray cell = f12x24.mid((256 + i) * cellBytes, cellBytes);
        EXPECT_NE(cell, QByteArray(cellBytes, '\0')) << "U+" << QByteArray::number(0x0900 + i, 16).toUpper().constData();
        devanagari.insert(cell);
    }
    EXPECT_EQ(devanagari.size(), 128);
}

TEST(FontLibraries, Big5BlockAndMissingFaces)
{
    Libraries l;
    FontLibrarySettings s;
    s.area = QStringLiteral("TAIWAN");
    s.codePage = "Big5";
    l.libs.setSettings(s);
    ASSERT_TRUE(l.libs.MakeScaleFonts(5, 5)) << l.status.join(u'\n').toStdString();
    EXPECT_EQ(l.size(QStringLiteral("16H16.FNT")), 13973 * 32);
    ASSERT_TRUE(l.libs.MakeLfzkFont({}, 0));
    const QByteArray lfzk = l.dir.read(QStringLiteral("LFZK.FNT"));
    ASSERT_EQ(lfzk.size(), 13973 * 72);
    // A440h (一) is the first cell of the block; C8h rows follow in the order 40h..7Eh, A1h..FEh.
    EXPECT_NE(lfzk.mid((0xA4 - 0xA1) * 157 * 72, 72), QByteArray(72, '\0'));

    // A face that is not on this system: told, nothing written.
    Libraries missing;
    FontLibrarySettings m;
    m.sbcsFace = QStringLiteral("No Such Face 123");
    missing.libs.setSettings(m);
    EXPECT_FALSE(missing.libs.MakeScaleFonts(0, 0));
    ASSERT_EQ(missing.status.size(), 1);
    EXPECT_TRUE(missing.status[0].contains(QStringLiteral("No Such Face 123")));
    EXPECT_FALSE(QFile::exists(missing.dir.file(QStringLiteral("8X16.FNT"))));
}

TEST(FontLibraries, LfzkFillerAfterEveryGroupOf910Cells)
{
    Libraries l;
    const QList<quint16> codes = gbCodes(911);
    ASSERT_TRUE(l.libs.MakeLfzkFont(codes, 910));
    EXPECT_EQ(l.size(QStringLiteral("LFZK.FNT")), 65520);
    ASSERT_TRUE(l.libs.MakeLfzkFont(codes, 911));
    const QByteArray f = l.dir.read(QStringLiteral("LFZK.FNT"));
    ASSERT_EQ(f.size(), 65608);
    // The filler repeats the first 16 bytes of the 910th cell; that glyph's two ends differ, so
    // a filler taken from the wrong end shows.
    ASSERT_NE(f.mid(909 * 72, 16), f.mid(909 * 72 + 56, 16));
    EXPECT_EQ(f.mid(910 * 72, 16), f.mid(909 * 72, 16));
    // The cell of a character is the user-font cell of the same character.
    EXPECT_EQ(f.left(72), l.libs.drawUserCell(codes[0]));
    EXPECT_NE(f.left(72), QByteArray(72, '\0'));
    EXPECT_EQ(f.mid(910 * 72 + 16, 72), l.libs.drawUserCell(codes[910]));

    // An empty list gives an empty library.
    ASSERT_TRUE(l.libs.MakeLfzkFont({}, 0));
    EXPECT_EQ(l.size(QStringLiteral("LFZK.FNT")), 0);
}

TEST(FontLibraries, AFailedOrAbortedBuildKeepsTheOldLibrary)
{
    Libraries l;
    ASSERT_TRUE(l.libs.MakeLfzkFont(gbCodes(20), 20));
    const QByteArray good = l.dir.read(QStringLiteral("LFZK.FNT"));
    l.progress = [](int current, int, const QString &) { return current < 10; };
    EXPECT_FALSE(l.libs.MakeLfzkFont(gbCodes(40), 40));
    EXPECT_EQ(l.dir.read(QStringLiteral("LFZK.FNT")), good);
    l.progress = {};

    // OtherFnt.txt missing: not built, told, old files kept; a list past the 16-bit offsets too.
    l.dir.write(QStringLiteral("Other.FNT"), "old");
    l.dir.write(QStringLiteral("Other.Hex"), "old");
    EXPECT_FALSE(l.libs.MakeOtherFont(false));
    EXPECT_EQ(l.status.size(), 1);
    l.dir.write(QStringLiteral("OtherFnt.txt"), QByteArray("\xB0\xA1\r\n").repeated(632));
    EXPECT_FALSE(l.libs.MakeOtherFont(false));
    EXPECT_EQ(l.status.size(), 2);
    EXPECT_TRUE(l.status.last().contains(QStringLiteral("631"))) << l.status.last().toStdString();
    EXPECT_EQ(l.dir.read(QStringLiteral("Other.FNT")), QByteArray("old"));
    EXPECT_EQ(l.dir.read(QStringLiteral("Other.Hex")), QByteArray("old"));
    // A NUL pair is no character: the list is refused naming its line, nothing is built.
    l.dir.write(QStringLiteral("OtherFnt.txt"), QByteArray("\xB0\xA1\r\n\0\0\r\n", 8));
    EXPECT_FALSE(l.libs.MakeOtherFont(false));
    EXPECT_TRUE(l.status.last().contains(QStringLiteral("OtherFnt.txt, line 2: "))) << l.status.last().toStdString();
    EXPECT_EQ(l.dir.read(QStringLiteral("Other.Hex")), QByteArray("old"));

    // A line of two characters is built: the second one's cells under the first one's bytes.
    l.dir.write(QStringLiteral("OtherFnt.txt"), "\xB0\xA1\xB0\xA2\r\n");
    ASSERT_TRUE(l.libs.MakeOtherFont(false)) << l.status.join(u'\n').toStdString();
    EXPECT_EQ(l.dir.read(QStringLiteral("Other.Hex")), hex("B0A10000"));
    const QByteArray two = l.dir.read(QStringLiteral("Other.FNT"));
    l.dir.write(QStringLiteral("OtherFnt.txt"), "\xB0\xA2\r\n");
    ASSERT_TRUE(l.libs.MakeOtherFont(false));
    EXPECT_EQ(two, l.dir.read(QStringLiteral("Other.FNT")));
    // A list without characters: both files empty, never an old index beside a new font.
    l.dir.write(QStringLiteral("OtherFnt.txt"), "\r\n");
    ASSERT_TRUE(l.libs.MakeOtherFont(false));
    EXPECT_TRUE(l.dir.read(QStringLiteral("Other.Hex")).isEmpty());
    EXPECT_TRUE(l.dir.read(QStringLiteral("Other.FNT")).isEmpty());

    // A library that cannot be written: false with the reason.
    FontLibraries nowhere(l.dir.file(QStringLiteral("missing/folder")), FontLibrarySettings(),
                          [&](const QString &t) { l.status << t; });
    EXPECT_FALSE(nowhere.MakeScaleFonts(4, 4));
    EXPECT_TRUE(l.status.last().startsWith(QStringLiteral("8H16.FNT"))) << l.status.last().toStdString();
}

TEST(FontLibraries, CodeTableAndTypedCharacters)
{
    const QList<quint16> codes = gbCodes(10);
    const QByteArray table = FontLibraries::LfzkCodeTableText(codes, 8, false);
    const QList<QByteArray> lines = table.split('\n');
    ASSERT_EQ(lines.size(), 3);   // two lines, each ending CR LF
    EXPECT_EQ(lines[0].count('\t'), 7);
    EXPECT_TRUE(lines[0].startsWith(hex("B0A1") + "0000\t" + hex("B0A2") + "0001\t"));
    EXPECT_EQ(lines[1], hex("B0A9") + "0008\t" + hex("B0AA") + "0009\t\r");
    EXPECT_TRUE(FontLibraries::LfzkCodeTableText(codes, 8, true).startsWith(hex("B0A1") + "1601\t"));
    EXPECT_TRUE(FontLibraries::LfzkCodeTableText(codes, 0, false).isEmpty());

    const QByteArray typed = hex("B0A3") + "x" + hex("C8E2") + hex("B0");   // last lead byte alone
    EXPECT_EQ(FontLibraries::NonameText(typed, codes, false), hex("B0A3") + " 0002\r\n" + hex("C8E2") + " ????\r\n");
    EXPECT_EQ(FontLibraries::NonameText(typed, codes, true), hex("B0A3") + " 1603\r\n" + hex("C8E2") + " 4066\r\n");
}

TEST(FontCodes, CharacterListsThatAreNotClean)
{
    testsupport::TempFolder dir;
    tmk::FontCodeMap fonts;
    // A pair whose second byte is no character byte is kept all the same (it holds its place, so
    // every later character keeps its code); a lead byte at the end is left out and told.
    dir.write(QStringLiteral("LFZK.DAT"), hex("C8E2200D0AB00A8130D3E3B07FB0FF") + QByteArray(1, char(0xB0)));
    fonts.LoadLfzkCharList(dir.file(QStringLiteral("LFZK.DAT")));
    EXPECT_EQ(fonts.codes(), QList<quint16>({0xC8E2, 0xB00A, 0x8130, 0xD3E3, 0xB07F, 0xB0FF}));
    EXPECT_EQ(fonts.loadNotes().size(), 1);
    EXPECT_EQ(fonts.MapCharToFontCode(0xD3E3, kPluType1024, 6, false), 0xA71F);

    // 100000 lines of one character: the list takes 30722 and tells the rest.
    QByteArray many;
    for (int i = 0; i < 100000; ++i)
        many += hex("B0A1") + "\r\n";
    dir.write(QStringLiteral("LFZK.DAT"), many);
    fonts.LoadLfzkCharList(dir.file(QStringLiteral("LFZK.DAT")));
    EXPECT_EQ(fonts.loadedCount(), 30722);
    ASSERT_EQ(fonts.loadNotes().size(), 1);
    EXPECT_TRUE(fonts.loadNotes()[0].contains(QStringLiteral("69278")));
}

TEST(FontCodes, CodeSpacesOfTheScalesAreBounded)
{
    tmk::FontCodeMap fonts;
    fonts.setGlyphDrawer([](quint16) { return QByteArray(72, '\x5A'); });
    QList<quint16> list;
    for (int i = 0; i < 5000; ++i)
        list << quint16(0x8140 + i);
    fonts.setCodes(list);

    // 5120-PLU scale: listed characters code A000h..B345h; the 4935th listed character would be
    // B346h, the first user code, so it takes a user glyph instead.
    EXPECT_EQ(fonts.MapCharToFontCode(list[4933], kPluType5120, 5000, false), 0xB345);
    const quint16 beyond = fonts.MapCharToFontCode(list[4934], kPluType5120, 5000, false);
    const quint16 user = fonts.MapCharToFontCode(0xF7FE, kPluType5120, 5000, false);
    EXPECT_EQ(beyond, 0xB346);
    EXPECT_EQ(user, 0xB347);
    EXPECT_EQ(fonts.listedBeyondCodes(), 1);

    // Only 512 user codes (B346h..B545h): the 513th new character is refused, never B546h.
    fonts.beginUserFont();
    fonts.setCodes({});
    for (int i = 0; i < 513; ++i)
        EXPECT_NE(fonts.MapCharToFontCode(quint16(0xB0A1 + (i / 94) * 256 + i % 94), kPluType5120, 0, false), 0xB546);
    EXPECT_EQ(fonts.userGlyphCount(), 512);
    EXPECT_EQ(fonts.userGlyphsRefused(), 1);

    // 1024-PLU scale: 1820 user codes A000h..A71Bh, listed ones from A71Ch.
    fonts.beginUserFont();
    fonts.setCodes({0xC8E2});
    EXPECT_EQ(fonts.MapCharToFontCode(0xC8E2, kPluType1024, 1, false), 0xA71C);
    EXPECT_EQ(tmk::FontCodeMap::userCodeRoom(kPluType1024), 1820);
}

namespace {

// A PLU update against a scale whose user font holds `glyphs` characters already.
struct UpdateBuilder {
    testsupport::TempFolder dir;
    RecordingReport report;
    ImageSettings settings;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    ImageBuilder builder{dir.path(), settings, profile, fonts, report, report.language};
    QList<int> blocksRead;

    UpdateBuilder(int pluType, int glyphs)
    {
        settings.code = QStringLiteral("CHINESE");
        settings.area = QStringLiteral("CHINA");
        profile.PluType = pluType;
        fonts.setGlyphDrawer([](quint16) { return QByteArray(72, '\x11'); });
        const int indexBase = pluType == kPluType1024 ? settings.map.index24 : settings.map.index24Ext;
        builder.setScaleReader([=, this](quint16 block) {
            blocksRead << block;
            QByteArray b(256, '\0');
            if (block >= indexBase && block < indexBase + 64) {
                for (int i = 0; i < 128; ++i) {
                    const int n = (block - indexBase) * 128 + i;
                    if (n < glyphs) {
                        b[2 * i] = char(0x81 + n / 190);
                        b[2 * i + 1] = char(0x40 + n % 190);
                    }
                }
            } else {
                b.fill('\x33');
            }
            return b;
        });
    }
    // The scale code of the name's first character.
    quint16 updateWithName(const QByteArray &name)
    {
        tmk::TPlu p = plufixture::makePlu(1);
        p.Name = name;
        dir.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes({p}));
        if (!builder.BuildUpdatePLUImage(dir.file(QStringLiteral("shop.TXU"))))
            return 0;
        const QByteArray plu = dir.read(QStringLiteral("PLU.USR"));
        return quint16(quint8(plu[3]) << 8 | quint8(plu[4]));
    }
};

} // namespace

TEST(FontCodes, UpdateTakesOverTheWholeUserFontOfTheScale)
{
    // 1024-PLU scale with 600 glyphs: all are kept, the new character is the 601st.
    UpdateBuilder small(kPluType1024, 600);
    EXPECT_EQ(small.updateWithName("\xD3\xE3"), 0xA000 + 600);
    EXPECT_EQ(small.builder.userGlyphsOnScale(), 600);
    EXPECT_EQ(small.dir.read(QStringLiteral("User.Idx")).size(), 601 * 2);
    EXPECT_EQ(small.dir.read(QStringLiteral("USER.FNT")).size(), 600 * 72 % 256 + 72);

    // A character already on the scale keeps its code and gets no new cell.
    UpdateBuilder again(kPluType1024, 600);
    EXPECT_EQ(again.updateWithName("\x81\x41"), 0xA001);
    EXPECT_EQ(again.dir.read(QStringLiteral("User.Idx")).size(), 600 * 2);

    // 1024-PLU scale with 1819 glyphs: the codes in the last, partly used index block (the 15th,
    // codes 1793..1820) are read too, and the new character takes the last code, A71Bh.
    UpdateBuilder nearlyFull(kPluType1024, 1819);
    EXPECT_EQ(nearlyFull.updateWithName("\xD3\xE3"), 0xA71B);
    EXPECT_EQ(nearlyFull.builder.userGlyphsOnScale(), 1819);
    EXPECT_EQ(nearlyFull.dir.read(QStringLiteral("User.Idx")).size(), 1820 * 2);

    // 5120-PLU scale whose 512 user codes are all taken: the new character is refused and told.
    UpdateBuilder full(kPluType5120, 512);
    EXPECT_EQ(full.updateWithName("\xD3\xE3"), quint16('?' << 8 | '?'));
    EXPECT_TRUE(full.report.anyLineContains(QStringLiteral("sUserFontFull")));
    EXPECT_TRUE(full.builder.incomplete());
    for (int block : full.blocksRead)
        EXPECT_LT(block, full.settings.map.index24Ext + 4) << "index block past the 512 codes";
}

TEST(FontLibraries, DownloadDataRebuildRules)
{
    Libraries l;
    l.dir.write(QStringLiteral("OtherFnt.txt"), "\x81\x41\r\n");
    l.dir.write(QStringLiteral("8X16.FNT"), "old");
    l.dir.write(QStringLiteral("LFZK.FNT"), "fixed");
    FontDownloadContext context;
    context.codes = gbCodes(5);
    context.inUse = 5;
    context.fixedLfzk = true;
    context.family = QStringLiteral("KT");
    FontDownloadChoice choice;
    choice.singleByte = choice.doubleByte = choice.other = true;

    // Without rebuild a library that exists stays; a fixed LFZK.FNT is never rebuilt; KT scales
    // get no extra characters.
    QList<int> items;
    ASSERT_TRUE(PrepareFontItems(l.libs, choice, context, items));
    EXPECT_EQ(l.dir.read(QStringLiteral("8X16.FNT")), QByteArray("old"));
    EXPECT_EQ(l.dir.read(QStringLiteral("LFZK.FNT")), QByteArray("fixed"));
    EXPECT_FALSE(items.contains(ImgOtherFnt));
    EXPECT_FALSE(QFile::exists(l.dir.file(QStringLiteral("Other.FNT"))));

    // With rebuild the single-byte libraries are made again; LFZK.FNT follows the list unless fixed.
    choice.rebuild = true;
    context.fixedLfzk = false;
    context.family = QStringLiteral("KM");
    items.clear();
    ASSERT_TRUE(PrepareFontItems(l.libs, choice, context, items));
    EXPECT_EQ(l.size(QStringLiteral("8X16.FNT")), 4096);
    EXPECT_EQ(l.size(QStringLiteral("LFZK.FNT")), 5 * 72);
    EXPECT_EQ(l.size(QStringLiteral("Other.FNT")), 104);
    EXPECT_TRUE(items.contains(ImgOtherHex) && items.contains(ImgOtherFnt) && items.contains(ImgLfzk));

    // A library that cannot be built (more characters than the index can reach) ends the
    // preparation.
    l.dir.write(QStringLiteral("OtherFnt.txt"), QByteArray("\xB0\xA1\r\n").repeated(632));
    EXPECT_FALSE(PrepareFontItems(l.libs, choice, context, items));
}

TEST(FontLibraries, ARebuildReplacesOnlyWhatItBuilt)
{
    const QStringList singleByte = {QStringLiteral("8X16.FNT"), QStringLiteral("8X24.FNT"), QStringLiteral("16X32.FNT"),
                                    QStringLiteral("12X24.FNT"), QStringLiteral("12L24.FNT"), QStringLiteral("8H16.FNT"),
                                    QStringLiteral("24L24.FNT")};
    FontDownloadContext context;
    FontDownloadChoice choice;
    choice.singleByte = choice.rebuild = true;

    // Aborted in the third library: the two built are new, every other one is the old file.
    Libraries l;
    for (const QString &f : singleByte)
        l.dir.write(f, "old");
    QStringList begun;
    l.progress = [&](int, int, const QString &file) {
        if (!begun.contains(file))
            begun << file;
        return begun.size() < 3;
    };
    QList<int> items;
    EXPECT_FALSE(PrepareFontItems(l.libs, choice, context, items));
    EXPECT_EQ(l.size(QStringLiteral("8X16.FNT")), 4096);
    EXPECT_NE(l.dir.read(QStringLiteral("8X24.FNT")), QByteArray("old"));
    for (const QString &f : singleByte.mid(2))
        EXPECT_EQ(l.dir.read(f), QByteArray("old")) << f.toStdString();
    EXPECT_TRUE(items.isEmpty());

    // Done to the end, every library is new; 24L24.FNT, not built here, goes only then.
    l.progress = {};
    ASSERT_TRUE(PrepareFontItems(l.libs, choice, context, items));
    for (const QString &f : singleByte.first(6))
        EXPECT_NE(l.dir.read(f), QByteArray("old")) << f.toStdString();
    EXPECT_FALSE(QFile::exists(l.dir.file(QStringLiteral("24L24.FNT"))));
}

TEST(FontLibraries, TheRebuildQuestionNeedsALibraryOnDisk)
{
    struct Case {
        const char *file;   // the one library on disk (null: none)
        bool single, dbl, fixedLfzk;
        bool asked;
    };
    const Case cases[] = {
        {nullptr, true, true, false, false},   {"12L24.FNT", true, false, false, true},
        {"24L24.FNT", true, false, false, true}, {"12L24.FNT", false, true, false, false},
        {"16H16.FNT", false, true, false, true}, {"LFZK.FNT", false, true, false, true},
        {"LFZK.FNT", false, true, true, false},  {"lfzk.fnt", true, true, false, true},
    };
    for (const Case &c : cases) {
        testsupport::TempFolder dir;
        if (c.file)
            dir.write(QString::fromLatin1(c.file), "old");
        FontDownloadChoice choice;
        choice.singleByte = c.single;
        choice.doubleByte = c.dbl;
        EXPECT_EQ(FontFilesToRebuildExist(dir.path(), choice, c.fixedLfzk), c.asked)
            << (c.file ? c.file : "none") << ' ' << c.single << c.dbl << c.fixedLfzk;
    }
}

namespace {
// The dots of a raster cut to their box (empty for a blank raster), rows joined by '|'.
QString inkShape(const tmk::GlyphRaster &r)
{
    int left = r.width, right = -1, top = r.height, bottom = -1;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.dot(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    QString s;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x)
            s += r.dot(x, y) ? u'#' : u'.';
        s += u'|';
    }
    return s;
}
} // namespace

// An INDIA 8 x 16 cell holds the whole drawing of its Devanagari character: a wide letter or one
// with a sign above the head line is drawn at the largest size at which every dot is inside the
// cell (the same shape as the renderer draws at that size, nothing cut off); a letter that fits
// stays at the cell's size. The renderer keeps its font.
TEST(FontLibraries, IndiaGlyphsAreDrawnWholeIntoTheirCells)
{
    // A Latin face, as the single-byte libraries use: the Devanagari comes from the system's
    // Devanagari face (scripts/deps.sh installs one), with its own heights.
    const tmk::GlyphFont cellFont{QStringLiteral("DejaVu Sans"), 16, 8, 400};
    tmk::GlyphRenderer renderer(cellFont);
    ASSERT_TRUE(renderer.faceAvailable());
    constexpr int W = 8, H = 16;
    // The drawing at a height (the width in proportion) with room all round: its shape, whether
    // it is wider than the cell, whether it rises above the cell's top, whether it fits.
    struct Drawing {
        QString shape;
        bool wide = false, above = false, fits = false;
    };
    auto drawAt = [&](const QString &text, int height) {
        tmk::GlyphRenderer own(tmk::GlyphFont{cellFont.face, height, std::max(1, int(std::lround(8.0 * height / 16))), 400});
        const tmk::GlyphRaster r = own.draw(text, 3 * W, 3 * H, W, H);
        Drawing d{inkShape(r)};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < r.width; ++x)
                d.above = d.above || r.dot(x, y);
        const int width = d.shape.isEmpty() ? 0 : int(d.shape.indexOf(u'|'));
        d.wide = width > W;
        d.fits = !d.wide && int(d.shape.count(u'|')) <= H;
        return d;
    };
    const struct {
        char16_t ch;
        const char *what;
        bool wide, above;   // the drawing at the cell's size
    } cases[] = {
        {0x0914, "AU: a wide letter with a sign above", true, true},
        {0x0906, "AA: a wide letter", true, false},
        {0x094C, "vowel sign AU: a sign above the head line", false, true},
        {0x0924, "TA: inside", false, false},
    };
    for (const auto &c : cases) {
        const QString text(QChar(c.ch));
        SCOPED_TRACE(c.what);
        const Drawing full = drawAt(text, H);
        ASSERT_FALSE(full.shape.isEmpty());
        EXPECT_EQ(full.wide, c.wide) << full.shape.toStdString();
        EXPECT_EQ(full.above, c.above) << full.shape.toStdString();
        int fitting = H;
        while (fitting > 1 && !drawAt(text, fitting).fits)
            --fitting;
        const tmk::GlyphRaster cell = drawWholeGlyphCell(renderer, text, W, H);
        EXPECT_EQ(renderer.font(), cellFont);
        ASSERT_EQ(cell.width, W);
        ASSERT_EQ(cell.height, H);
        EXPECT_EQ(inkShape(cell), drawAt(text, fitting).shape) << "cell " << inkShape(cell).toStdString();
        if (!c.wide && !c.above) {
            EXPECT_EQ(fitting, H);
        }
    }
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An update sheet in UTF-8 reaches the scale in the code page. One that mixes UTF-8 with bytes
// of another code page, or holds a NUL or a character GBK cannot store, builds nothing: no
// PLU image, and no OtherFnt.txt with its garbage; the refusal names the file and the line.
TEST(FontCodes, AnUpdateSheetThatCannotBeReadRightBuildsNothing)
{
    const QString leeks = QStringLiteral("Leeks 韭菜");
    const auto utf16 = [](const QString &t) {
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
    };
    const auto sheet = [](const QStringList &names) {
        QString text;
        for (int i = 0; i < names.size(); ++i) {
            tmk::TPlu p = plufixture::makePlu(i + 1);
            p.Name = "NAME";
            text += QString::fromLatin1(tmk::FormatPluLine(p, {})).replace(QStringLiteral("NAME"), names[i]) + QStringLiteral("\r\n");
        }
        return text;
    };
    const struct {
        const char *what;
        QByteArray bytes;
        QString refusal;   // empty: built
    } cases[] = {
        {"UTF-8", sheet({leeks, QStringLiteral("Crème")}).toUtf8(), {}},
        {"UTF-8 and a Latin-1 byte",
         sheet({leeks, QStringLiteral("Crème")}).toUtf8() + sheet({QStringLiteral("Pur\u00E9e")}).toLatin1(),
         QStringLiteral("shop.TXU, line 3: ")},
        {"UTF-16 with a NUL", utf16(sheet({leeks, QStringLiteral("A") + QChar(0)})), QStringLiteral("shop.TXU, line 2: ")},
        {"a character GBK cannot store", sheet({leeks, QStringLiteral("Crème fraîche")}).toUtf8(), QStringLiteral("shop.TXU, line 2: î ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UpdateBuilder b(kPluType1024, 0);
        b.dir.write(QStringLiteral("shop.TXU"), c.bytes);
        const bool built = b.builder.BuildUpdatePLUImage(b.dir.file(QStringLiteral("shop.TXU")));
        EXPECT_EQ(built, c.refusal.isEmpty()) << b.report.all.join(u'\n').toStdString();
        if (built) {
            EXPECT_EQ(b.dir.read(QStringLiteral("PLU.USR")).size(), 261);
            continue;
        }
        EXPECT_TRUE(b.report.anyLineContains(c.refusal)) << b.report.all.join(u'\n').toStdString();
        EXPECT_FALSE(QFile::exists(b.dir.file(QStringLiteral("PLU.USR"))));
        EXPECT_FALSE(QFile::exists(b.dir.file(QStringLiteral("OtherFnt.txt"))));
    }
}

// OtherFnt.txt that the update could not read (past its bound, no regular file, a link to
// nothing, a NUL pair) is not merged with: the update says why, naming the file, is not built,
// and the file is left as it was.
TEST(FontCodes, UpdateKeepsAnOtherCharacterListItCouldNotRead)
{
    struct Case {
        const char *what;
        std::function<bool(const QString &path)> make;
        QString told;
    };
    const Case cases[] = {
        {"a list past its bound",
         [](const QString &path) {
             QFile f(path);
             return f.open(QIODevice::WriteOnly) && f.write(QByteArray("\x81\x41\r\n").repeated(300000)) > 0;
         },
         QStringLiteral("a list file holds at most 1 MB")},
        {"a pipe", [](const QString &path) { return testsupport::makeHostile(testsupport::Hostile::Pipe, path); },
         QStringLiteral("not a regular file")},
        {"a link to nothing",
         [](const QString &path) { return testsupport::makeHostile(testsupport::Hostile::DanglingLink, path); },
         QStringLiteral("which does not exist")},
        // A NUL pair is no character, in the code page or in UTF-16.
        {"a NUL pair", [](const QString &path) { return writeBytes(path, QByteArray("\x81\x41\r\n\0\0\r\n", 8)); },
         QStringLiteral("OtherFnt.txt, line 2: ")},
        {"UTF-16 with a NUL",
         [](const QString &path) { return writeBytes(path, QByteArray("\xFF\xFE" "A\0\r\0\n\0\0\0\r\0\n\0", 14)); },
         QStringLiteral("OtherFnt.txt, line 2: ")},
    };
    for (const Case &c : cases) {
        UpdateBuilder b(kPluType1024, 0);
        const QString path = b.dir.file(QStringLiteral("OtherFnt.txt"));
        ASSERT_TRUE(c.make(path)) << c.what;
        const QStringList before = testsupport::treeSnapshot(b.dir.path());
        EXPECT_EQ(b.updateWithName("\xA1\xA1" "A"), 0) << c.what << ": the update was built";
        EXPECT_TRUE(b.report.anyLineContains(QStringLiteral("OtherFnt.txt"))) << c.what;
        EXPECT_TRUE(b.report.anyLineContains(c.told)) << c.what << ": " << b.report.all.join(u'\n').toStdString();
        QStringList after = testsupport::treeSnapshot(b.dir.path());
        // The update's own files (the sheet, the cleared images) aside, nothing changed.
        const auto own = [](const QString &line) {
            return line.startsWith(QLatin1String("/shop.")) || line.startsWith(QLatin1String("/USER.FNT"))
                   || line.startsWith(QLatin1String("/User.Idx")) || line.startsWith(QLatin1String("/PLU.USR"));
        };
        QStringList kept = before, now = after;
        kept.removeIf(own);
        now.removeIf(own);
        EXPECT_EQ(now, kept) << c.what;
    }
}
