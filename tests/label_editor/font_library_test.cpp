// Tagsmith's font files: the table, the glyphs through core's renderer, the download of each
// file with its command (3, 4, 5 and 95h records, 5Fh raw records) to the simulated scale over
// UDP and the serial bus, and the build that keeps the old files when it is cancelled or a file
// cannot be written.
#include "scale_rig.h"
#include "scale_sim/label_store.h"

#include "label_editor/font_library.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tagsmith;
using namespace testsupport;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

FontLibrary::Env envFor(ScaleRig &rig, const QString &dir)
{
    FontLibrary::Env env;
    env.programDir = dir;
    env.face = QStringLiteral("DejaVu Sans Mono");
    env.comm = &rig.comm;
    return env;
}

} // namespace

TEST(FontLibrary, TableRowsMadeAndSent)
{
    QList<int> sent, made;
    for (int r = 0; r < kFontFileRows; ++r) {
        if (fontFileRow(r).command)
            sent << r;
        if (fontFileRow(r).make)
            made << r;
    }
    EXPECT_EQ(sent, (QList<int>{0, 1, 2, 5, 7, 8, 9, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}));
    EXPECT_EQ(made.size(), 17);
    EXPECT_EQ(fontRecord(5, 1, QByteArray(44, '\x01')).size(), 262);
    const QByteArray rec = fontRecord(5, 0x0102, QByteArray(44, '\x01'));
    EXPECT_EQ(rec.left(4), QByteArray("\x5F\x05\x02\x01", 4));
    EXPECT_EQ(rec.mid(48, 212), QByteArray(212, '\0'));
    const int sum = 0x5F + 5 + 2 + 1 + 44;
    EXPECT_EQ(quint8(rec[260]) | quint8(rec[261]) << 8, sum);
}

TEST(FontLibrary, GlyphsKeepTheirPlaceAndSize)
{
    tmk::GlyphRenderer renderer;
    const tmk::AnsiCodec codec("windows-1252");
    // 14 dots wide: rows of 2 bytes, 256 x 24 x 2 bytes.
    const QByteArray f14 = makeFontFile(fontFileRow(14), QStringLiteral("DejaVu Sans Mono"), codec, renderer, {});
    EXPECT_EQ(f14.size(), 12288);
    // The glyph of 'H' has dots; code 32 (space) is blank.
    const int cell = 48;
    EXPECT_NE(f14.mid('H' * cell, cell), QByteArray(cell, '\0'));
    EXPECT_EQ(f14.mid(' ' * cell, cell), QByteArray(cell, '\0'));
    // A cell nothing fits into still takes its bytes, so later glyphs stay in place.
    const FontFileRow tiny{"tiny.fnt", 1, 1, 0, 0, false, true};
    EXPECT_EQ(makeFontFile(tiny, QStringLiteral("DejaVu Sans Mono"), codec, renderer, {}).size(), 256);
    tmk::GlyphRaster raster;
    EXPECT_FALSE(RenderGlyph(renderer, raster, QStringLiteral("W"), QStringLiteral("DejaVu Sans Mono"), 0, 8, 400));
    EXPECT_EQ(packGlyphRows(raster, 8, 2), QByteArray(2, '\0'));
    EXPECT_TRUE(RenderGlyph(renderer, raster, QStringLiteral("W"), QStringLiteral("DejaVu Sans Mono"), 16, 8, 400));
    // A stop from the progress gives nothing.
    EXPECT_TRUE(makeFontFile(fontFileRow(0), QString(), codec, renderer, [](int c) { return c < 10; }).isEmpty());
}

// Codes 80h..FFh are drawn as the letters of the code page the library is made in: C6h is Ж
// in windows-1251, Æ in windows-1252, Ζ in windows-1253.
TEST(FontLibrary, HighCodesAreTheLettersOfTheCodePage)
{
    tmk::GlyphRenderer renderer;
    const QString face = QStringLiteral("DejaVu Sans Mono");
    const FontFileRow &row = fontFileRow(14);
    const int cell = row.height * ((row.width + 7) / 8);
    auto glyph = [&](const QString &text) {
        tmk::GlyphRaster raster;
        EXPECT_TRUE(RenderGlyph(renderer, raster, text, face, row.height, row.width, row.bold ? 700 : 400));
        return packGlyphRows(raster, row.width, row.height);
    };
    struct Case { const char *page; char16_t letter; };
    const Case cases[] = {{"windows-1251", u'Ж'}, {"windows-1252", u'Æ'}, {"windows-1253", u'Ζ'}};
    QList<QByteArray> seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const QByteArray file = makeFontFile(row, face, tmk::AnsiCodec(c.page), renderer, {});
        const QByteArray made = file.mid(0xC6 * cell, cell);
        EXPECT_EQ(made, glyph(QString(QChar(c.letter))));
        EXPECT_EQ(file.mid('H' * cell, cell), glyph(QStringLiteral("H")));
        EXPECT_FALSE(seen.contains(made));
        seen << made;
    }
}

TEST(FontLibrary, DownloadSendsEveryFileWithItsCommand)
{
    ScaleRig rig;
    rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    const QString dir = rig.folder.path();
    const QByteArray f8x16 = pattern(4096, 1), f16x24 = pattern(12288, 2), f14 = pattern(300, 3), h16 = pattern(512, 4);
    writeFile(dir + QStringLiteral("/8X16.FNT"), f8x16); // the scale-link program's spelling
    writeFile(dir + QStringLiteral("/16x24.fnt"), f16x24);
    writeFile(dir + QStringLiteral("/14x24.fnt"), f14);
    writeFile(dir + QStringLiteral("/8H16.fnt"), h16);
    writeFile(dir + QStringLiteral("/8x24.fnt"), QByteArray()); // empty: skipped
    FontLibrary lib(envFor(rig, dir));
    ASSERT_TRUE(lib.DownloadFontLibraries(false)) << lib.lastError().toStdString();
    EXPECT_EQ(rig.logCount(3), 16);
    EXPECT_EQ(rig.logCount(3, 256), 1);
    EXPECT_EQ(rig.logCount(3, 271), 1);
    EXPECT_EQ(rig.logCount(4), 0);
    EXPECT_EQ(rig.logCount(0x5F), 48 + 2);
    EXPECT_EQ(rig.logCount(0x95), 2);
    rig.sim.withScale(0, [&](scalesim::SimScale &s) {
        QByteArray rom;
        for (int k = 0; k < 16; ++k)
            rom += s.block(scalesim::kRom, 256 + k);
        EXPECT_EQ(rom, f8x16);
        EXPECT_EQ(scalesim::fontRecordsHeld(s, 1), f16x24);
        EXPECT_EQ(scalesim::fontRecordsHeld(s, 5), f14 + QByteArray(212, '\0'));
        EXPECT_EQ(s.block(scalesim::commandArea(0x95), 1), h16.mid(256));
        return 0;
    });
    EXPECT_EQ(rig.logCount(14, 2), 0); // no disconnect after fonts

    // A record the scale refuses ends the download with the file's name.
    scalesim::FaultRule r;
    r.kind = scalesim::FaultRule::Refuse;
    r.command = 0x5F;
    r.count = 0;
    rig.sim.addFault(0, r);
    EXPECT_FALSE(lib.DownloadFontLibraries(false));
    EXPECT_TRUE(lib.lastError().contains(QStringLiteral("16x24.fnt")));
}

TEST(FontLibrary, FontRecordsTravelTheSerialBus)
{
    ScaleRig rig;
    rig.addSerialScale(1234);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial(tmk::tbr115200));
    ASSERT_TRUE(rig.comm.ConnectScale(1234));
    const QString dir = rig.folder.path();
    const QByteArray f = pattern(12288, 9);
    writeFile(dir + QStringLiteral("/16x24_b.fnt"), f);
    FontLibrary lib(envFor(rig, dir));
    ASSERT_TRUE(lib.DownloadFontFile(17)) << lib.lastError().toStdString();
    EXPECT_EQ(rig.sim.withScale(0, [](scalesim::SimScale &s) { return scalesim::fontRecordsHeld(s, 6); }), f);
    int ok = 0;
    for (const auto &e : rig.sim.log())
        ok += e.command == 0x5F && e.length == 262 && e.link == QLatin1String("serial") && e.sumOk;
    EXPECT_EQ(ok, 48);
}

TEST(FontLibrary, BuildKeepsTheOldFilesWhenCancelledOrUnwritable)
{
    TempFolder dir;
    writeFile(dir.file("8x16.fnt"), "OLD");
    FontLibrary::Env env;
    env.programDir = dir.path();
    env.face = QStringLiteral("DejaVu Sans Mono");
    int seen = 0;
    bool cancel = false;
    env.position = [&](int) { cancel = ++seen > 40; };
    env.cancelled = [&] { return cancel; };
    env.clearCancel = [&] { cancel = false; };
    FontLibrary lib(env);
    EXPECT_FALSE(lib.MakeFontLibrary());
    EXPECT_EQ(readFile(dir.file("8x16.fnt")), QByteArray("OLD"));
    EXPECT_FALSE(QFile::exists(dir.file("8x24.fnt")));

    // 8x24.fnt cannot be written: the build stops there and says so; 8x16.fnt is new.
    QDir(dir.path()).mkdir(QStringLiteral("8x24.fnt"));
    env.position = {};
    env.cancelled = {};
    FontLibrary lib2(env);
    EXPECT_FALSE(lib2.MakeFontLibrary());
    EXPECT_TRUE(lib2.lastError().contains(QStringLiteral("8x24.fnt"))) << lib2.lastError().toStdString();
    EXPECT_EQ(readFile(dir.file("8x16.fnt")).size(), 4096);
    EXPECT_FALSE(QFile::exists(dir.file("16x32.fnt")));

    // The whole build: every made file has 256 glyphs of its size.
    QDir(dir.path()).rmdir(QStringLiteral("8x24.fnt"));
    FontLibrary lib3(env);
    ASSERT_TRUE(lib3.MakeFontLibrary()) << lib3.lastError().toStdString();
    for (int r = 0; r < kFontFileRows; ++r) {
        const FontFileRow &row = fontFileRow(r);
        if (row.make) {
            EXPECT_EQ(readFile(dir.file(row.file)).size(), 256 * row.height * ((row.width + 7) / 8)) << row.file;
        }
    }
}
