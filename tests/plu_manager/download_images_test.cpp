// Itemdesk's download images without a scale: the block plan of the sender, the PLU record
// packer and its reader, the scale-font codes with the user glyphs, the message records and
// the hotkey records.
#include "plu_manager/download_images.h"
#include "plu_manager/scale_connection.h"
#include "file_size_limit.h"
#include "test_support.h"

#include "core/key_records.h"
#include "core/message_block.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace itemdesk;
using testsupport::TempFolder;

namespace {

// The key records of Itemdesk's key texts ("-1" no key), as it writes HOTKEY.hex.
QByteArray keyRecords(const QStringList &texts, int memoryType, int lfcodeLen)
{
    QList<qint32> codes;
    for (const QString &t : texts)
        codes << tmk::wire::keyValue(t.toLatin1()).value_or(0);
    return tmk::wire::keyRecords(codes, memoryType == 2, lfcodeLen);
}

struct Images {
    TempFolder folder;
    ItemdeskSettings settings;
    PluSheet sheet;
    ScaleFontCodes fonts;
    std::unique_ptr<DownloadImages> images;
    explicit Images(const QString &language = QStringLiteral("ENGLISH"), SheetRules rules = {})
        : sheet((rules.languageCode = language, rules))
    {
        settings.languageCode = language;
        settings.areaCode = language == QLatin1String("CHINESE") ? QStringLiteral("CHINA") : QStringLiteral("ENGLAND");
        settings.exeDir = folder.path() + u'/';
        fonts.renderer = [](quint16 c) { return QByteArray(72, char(c & 0xFF)); };
        images = std::make_unique<DownloadImages>(DownloadImages::Env{folder.path(), &settings, &sheet, &fonts, {}});
    }
    QByteArray file(const QString &name) const { return folder.read(name); }
};

tmk::TPlu plu(const char *name, int lf)
{
    tmk::TPlu p;
    p.Name = name;
    p.LfCode = lf;
    p.WeightUnit = 4;
    return p;
}

} // namespace

TEST(DownloadImages, PlansFileBlocksWithTheirSkips)
{
    ItemdeskSettings s;
    ScaleDescription d;
    // A message file of model 0 whose record 1 is all FFh: every block but that one goes.
    QByteArray file;
    for (int i = 0; i < 3; ++i) {
        QByteArray r(261, i == 1 ? char(0xFF) : 'x');
        r[0] = 2;
        r[1] = char(10 + i);
        r[2] = 1;
        file += r;
    }
    QList<PlannedBlock> b = PlanFileBlocks(KindMessage, file, 2, d, s);
    ASSERT_EQ(b.size(), 3);
    EXPECT_FALSE(b[0].skipped);
    EXPECT_TRUE(b[1].skipped);
    EXPECT_EQ(b[2].address, 268);
    EXPECT_EQ(b[2].command, 2);
    EXPECT_EQ(PlanFileBlocks(KindMessage, file, -1, d, s)[1].skipped, false);

    // Model 4: blank blocks below the limit stay back (FFh or 00h); above it only command 2 goes.
    d.messageModel = 4;
    d.mapLimit = 100;
    QByteArray m4;
    const struct { int command, address; char fill; } recs[] = {{98, 5, '\0'}, {98, 6, 'a'}, {121, 200, 'b'}, {2, 510, 'c'}};
    for (const auto &r : recs) {
        QByteArray x(261, r.fill);
        x[0] = char(r.command);
        x[1] = char(r.address);
        x[2] = char(r.address >> 8);
        m4 += x;
    }
    b = PlanFileBlocks(KindMessage, m4, 2, d, s);
    EXPECT_TRUE(b[0].skipped);
    EXPECT_FALSE(b[1].skipped);
    EXPECT_TRUE(b[2].skipped);
    EXPECT_FALSE(b[3].skipped);

    // Block files: USER.FNT and USER.IDX addresses by memory type, the same with every message
    // model (a scale stating its message count too); USER.FNT that continues the scale's font
    // from its block 3 goes from base + 3. MAPPED.USR always 6 blocks; an update sends every
    // record with command 11 at address 0.
    d = {};
    EXPECT_EQ(PlanFileBlocks(KindUserFont, QByteArray(300, 1), -1, d, s)[1].address, 2049);
    d.memoryType = 1;
    EXPECT_EQ(PlanFileBlocks(KindUserIndex, QByteArray(10, 1), -1, d, s)[0].address, 4089);
    EXPECT_EQ(PlanFileBlocks(KindUserFont, QByteArray(10, 1), -1, d, s)[0].address, 3840);
    d.messageModel = 4;
    EXPECT_EQ(PlanFileBlocks(KindUserFont, QByteArray(300, 1), -1, d, s)[1].address, 3841);
    EXPECT_EQ(PlanFileBlocks(KindUserIndex, QByteArray(300, 1), -1, d, s)[1].address, 4090);
    EXPECT_EQ(PlanFileBlocks(KindUserFont, QByteArray(300, 1), -1, d, s, 3)[1].address, 3844);
    EXPECT_EQ(PlanFileBlocks(KindUserIndex, QByteArray(300, 1), -1, d, s, 3)[1].address, 4090);
    d.memoryType = 0;
    EXPECT_EQ(PlanFileBlocks(KindUserFont, QByteArray(300, 1), -1, d, s)[0].address, 2048);
    EXPECT_EQ(PlanFileBlocks(KindUserIndex, QByteArray(300, 1), -1, d, s)[0].address, 3039);
    EXPECT_EQ(PlanFileBlocks(KindMapped, QByteArray(10, 0), -1, d, s).size(), 6);
    const QList<PlannedBlock> u = PlanFileBlocks(KindUpdatePlu, file, -1, d, s);
    EXPECT_EQ(u[2].command, 11);
    EXPECT_EQ(u[2].address, 0);

    // The map bits and the BCD helper.
    const QByteArray map = QByteArray::fromHex("7F01");
    EXPECT_FALSE(IsMapBitSet(map, 0, false, 0));
    EXPECT_TRUE(IsMapBitSet(map, 1, false, 0));
    EXPECT_TRUE(IsMapBitSet(map, 15, false, 0));
    EXPECT_TRUE(IsMapBitSet(map, 60, true, 1));   // 60 / 4 = 15
    EXPECT_FALSE(IsMapBitSet(map, 9999, false, 0));
    EXPECT_EQ(BintoByteBCD(47), 0x47);
}

TEST(DownloadImages, PacksPluRecordsAndReadsThemBack)
{
    Images im;
    DownloadImages &d = *im.images;
    tmk::TPlu a = plu("AB", 5);
    a.ShelfTime = -5;
    a.Code = "0012345678";
    a.UnitPrice = 12345678;
    a.DeptNo = 42;
    a.BarcodeType = 7;
    a.BarcodeFlag = 1;
    a.Tare = 0.25;
    a.FixedWeight = 1.5;
    a.MessageNo = 300;
    a.PcsType = 2;
    a.MultiLabel = 3;
    a.RebateNo = 130;
    const QByteArray r = d.PackPluBlock(128, {a, plu("C", 6), {}, {}});
    ASSERT_EQ(r.size(), 261);
    EXPECT_TRUE(tmk::wire::RecordSumOk(reinterpret_cast<const quint8 *>(r.constData())));
    EXPECT_EQ(quint8(r[0]), 1);
    EXPECT_EQ(r.mid(3, 36), QByteArray("AB").leftJustified(36, ' '));
    const QByteArray p0 = r.mid(3, 64);
    EXPECT_EQ(p0.mid(48, 2).toHex(), "0580");
    EXPECT_EQ(p0.mid(43, 4).toHex(), "12345678");
    EXPECT_EQ(quint8(p0[42]), 0x87);
    EXPECT_EQ(p0.mid(56, 3).toHex(), "000250");
    EXPECT_EQ(p0.mid(52, 3).toHex(), "001500");
    EXPECT_EQ(p0.mid(59, 5).toHex(), "0012345678");
    EXPECT_EQ(quint8(p0[50]), 300 & 0xFF);
    EXPECT_EQ(quint8(p0[51]), 0) << "message model 0: byte 51 is message 2";
    EXPECT_EQ(r.mid(3 + 128, 128), QByteArray(128, '\0')) << "rows past the count stay zero records";
    EXPECT_EQ(quint8(d.PackPluBlock(0, {a, {}, {}, {}})[0]), 11);

    // The reader gives back what went in, for every package type and tolerance the record
    // carries. Type 4 with a tolerance of 8 or more is refused by the packer (the scale would read
    // bits 7..3 00101 and up as type 0): its slot stays empty.
    d.description.messageModel = 1;
    for (int type = 0; type <= 5; ++type)
        for (int tol = 0; tol < 32; ++tol) {
            tmk::TPlu p = a;
            p.PackageType = type;
            p.Tolerance = tol;
            std::array<unsigned, 4> notes{};
            const QByteArray rec = d.PackPluBlock(1, {p, {}, {}, {}}, &notes);
            if (type == 4 && tol >= 8) {
                EXPECT_EQ(rec.mid(3, 64), QByteArray(64, '\0')) << tol;
                EXPECT_TRUE(notes[0] & tmk::wire::PackageRefused) << tol;
                continue;
            }
            bool bad = false;
            const tmk::TPlu back = d.ParsePluRecord(reinterpret_cast<const quint8 *>(rec.constData()) + 3, &bad);
            ASSERT_FALSE(bad);
            EXPECT_EQ(back.PackageType, type) << tol;
            EXPECT_EQ(back.Tolerance, tol);
            EXPECT_EQ(back.Name, p.Name);
            EXPECT_EQ(back.MessageNo, 300);
            EXPECT_EQ(back.Tare, 0.25);
            EXPECT_EQ(back.FixedWeight, 1.5);
            EXPECT_EQ(back.ShelfTime, -5);
            EXPECT_EQ(back.Code, "12345678");
            EXPECT_EQ(back.BarcodeFlag, 1);
            EXPECT_EQ(back.RebateNo, 130);
        }
    QByteArray junk(64, '\0');
    junk[55] = char(0xE3);
    bool bad = false;
    EXPECT_EQ(d.ParsePluRecord(reinterpret_cast<const quint8 *>(junk.constData()), &bad).PackageType, 0);
    EXPECT_TRUE(bad);
    junk[55] = char(0x65);   // bits 7..6 01: type 1, tolerance 5
    bad = false;
    const tmk::TPlu one = d.ParsePluRecord(reinterpret_cast<const quint8 *>(junk.constData()), &bad);
    EXPECT_FALSE(bad);
    EXPECT_EQ(one.PackageType, 1);
    EXPECT_EQ(one.Tolerance, 5);

    // A record size other than 36: 30 name bytes, FFh; ice on: 24 bits of tare and ice.
    d.description.pluRecordSize = 30;
    EXPECT_EQ(quint8(d.PackPluBlock(1, {a, {}, {}, {}})[3 + 30]), 0xFF);
    SheetRules ice;
    ice.showIce = true;
    Images withIce(QStringLiteral("ENGLISH"), ice);
    tmk::TPlu i = plu("X", 1);
    i.Tare = 0.25;
    i.IcePercent = 12.5;
    const QByteArray ri = withIce.images->PackPluBlock(1, {i, {}, {}, {}});
    const quint32 v = quint8(ri[3 + 56]) | quint8(ri[3 + 57]) << 8 | quint8(ri[3 + 58]) << 16;
    EXPECT_EQ(v, 250u + 125u * 16384u);
    const tmk::TPlu ib = withIce.images->ParsePluRecord(reinterpret_cast<const quint8 *>(ri.constData()) + 3);
    EXPECT_EQ(ib.Tare, 0.25);
    EXPECT_EQ(ib.IcePercent, 12.5);
}

TEST(DownloadImages, ConvertsDoubleByteCharactersToScaleCodes)
{
    // A stand-in glyph whose bytes differ along the cell (byte i = code + i), so the filler
    // shows which end of its cell it copied.
    const auto cellOf = [](quint16 c) {
        QByteArray cell(72, '\0');
        for (int i = 0; i < 72; ++i)
            cell[i] = char(c + i);
        return cell;
    };
    ScaleFontCodes f;
    f.setCodeTable({0xB0A1, 0xB0A2, 0xB0A3});
    f.renderer = cellOf;
    ScaleDescription d0;
    d0.usableLibraryCodes = 3;
    EXPECT_EQ(*f.ConvertFontCode(0xB0A2, d0, false), 42781);
    EXPECT_EQ(*f.ConvertFontCode(0x8140, d0, false), 40960);
    EXPECT_EQ(*f.ConvertFontCode(0x8140, d0, false), 40960) << "a glyph is rendered once";
    ScaleDescription d1 = d0;
    d1.memoryType = 1;
    f.beginBuild();
    EXPECT_EQ(*f.ConvertFontCode(0xB0A1, d1, false), 40960);
    EXPECT_EQ(*f.ConvertFontCode(0x8141, d1, false), 45894);
    ScaleDescription d2;
    d2.memoryType = 2;
    EXPECT_EQ(*f.ConvertFontCode(0xC4E3, d2, false), 0xC4E3);

    // Back: library, uploaded user index, and two blanks for codes outside every table.
    f.uploadedUserCodes = {0x8140};
    EXPECT_EQ(f.UnConvertFontCode(42782, 0, false), 0xB0A3);
    EXPECT_EQ(f.UnConvertFontCode(40960, 0, false), 0x8140);
    EXPECT_EQ(f.UnConvertFontCode(40961, 0, false), 0x2020);
    EXPECT_EQ(f.UnConvertFontCode(44600, 0, false), 0x2020);
    EXPECT_EQ(f.UnConvertFontCode(42790, 0, false), 0x2020);
    EXPECT_EQ(f.UnConvertFontCode(45894, 1, false), 0x8140);
    EXPECT_EQ(f.UnConvertFontCode(46406, 1, false), 0x2020);
    EXPECT_EQ(f.UnConvertFontCode(40962, 1, false), 0xB0A3);
    EXPECT_EQ(f.UnConvertFontCode(1234, 2, false), 1234);

    // The 911th glyph starts at 65536; past the user range the conversion stops and says so.
    f.beginBuild();
    for (int k = 0; k < 911; ++k)
        ASSERT_TRUE(f.ConvertFontCode(quint16(0x8100 + k), d0, false));
    EXPECT_EQ(f.userFont().mid(65536, 72), cellOf(0x8100 + 910));
    EXPECT_EQ(f.userFont().mid(65520, 16), cellOf(0x8100 + 909).left(16));
    EXPECT_EQ(f.userIndex().size(), 911 * 2);
    f.beginBuild();
    for (int k = 0; k < 512; ++k)
        ASSERT_TRUE(f.ConvertFontCode(quint16(0x8100 + k), d1, false));
    EXPECT_FALSE(f.ConvertFontCode(0x9000, d1, false).has_value());
    EXPECT_FALSE(f.problem().isEmpty());

    // LFZK.DAT: bytes above 128 start two-byte entries.
    TempFolder folder;
    folder.write(QStringLiteral("lfzk.dat"), QByteArray::fromHex("41B0A1800AC4E3"));
    f.LoadLfzkCharList(folder.path(), false);
    EXPECT_EQ(f.codeTable(), (QList<quint16>{0xB0A1, 0xC4E3}));
    // A pair whose second byte is below 40h is an entry too: the characters after it count it.
    folder.write(QStringLiteral("lfzk.dat"), QByteArray::fromHex("B0A18130B0A2"));
    f.LoadLfzkCharList(folder.path(), false);
    EXPECT_EQ(f.codeTable(), (QList<quint16>{0xB0A1, 0x8130, 0xB0A2}));
}

// Every byte above 128 of LFZK.DAT starts a two-byte entry, whatever its second byte; bytes
// up to 128 between entries are skipped; a last lone byte gives nothing.
TEST(DownloadImages, CharacterListKeepsEveryPairInItsPlace)
{
    struct Case { const char *what; QByteArray bytes; QList<quint16> codes; };
    const Case cases[] = {
        {"plain", QByteArray("\xB0\xA1\xB0\xA2"), {0xB0A1, 0xB0A2}},
        {"odd second bytes", QByteArray("\x81\x20\x82\x7F\x83\xFF\xB0\xA1", 8), {0x8120, 0x827F, 0x83FF, 0xB0A1}},
        {"second byte 0 or 80h", QByteArray("\x81\x00\x81\x80", 4), {0x8100, 0x8180}},
        {"skipped bytes", QByteArray("\r\n\x80\xB0\xA1 A\xB0\xA2\xC1"), {0xB0A1, 0xB0A2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write(QStringLiteral("LFZK.DAT"), c.bytes);
        ScaleFontCodes f;
        f.LoadLfzkCharList(folder.path(), false);
        EXPECT_EQ(f.codeTable(), c.codes);
    }
    // More than 30722 entries are all kept: a later character keeps its index.
    TempFolder folder;
    QByteArray many;
    for (int i = 0; i < 31000; ++i)
        many += char(0x81 + i / 191 % 126) + QByteArray(1, char(0x40 + i % 191));
    folder.write(QStringLiteral("LFZKFULL.DAT"), many);
    ScaleFontCodes f;
    f.LoadLfzkCharList(folder.path(), true);
    EXPECT_EQ(f.codeTable().size(), 31000);
}

TEST(DownloadImages, ChineseNamesNeverSplitACharacter)
{
    Images im(QStringLiteral("CHINESE"));
    im.fonts.setCodeTable({0xB0A1});
    im.images->description.usableLibraryCodes = 1;
    const QByteArray name = QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789") + "\xB0\xA1";   // 35 + 2 bytes
    const QByteArray n = im.images->FormatPluName(name, 36);
    EXPECT_EQ(n.size(), 36);
    EXPECT_EQ(n.right(1), " ");
    EXPECT_EQ(im.images->FormatPluName("\xB0\xA1" "A", 36).left(3).toHex(), "a71c41");
    EXPECT_TRUE(im.images->FormatPluName(QByteArray(), 36).isEmpty());
}

// OtherFnt.txt of an update run that did not end is taken up by the next build, an update or
// a full download; with no such run it is not read.
TEST(DownloadImages, OtherFontListIsTakenUpWhileAnUpdateRunIsOpen)
{
    struct Case { bool update, inProgress; int expected; };
    const Case cases[] = {{true, true, 1}, {false, true, 1}, {true, false, 0}, {false, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "update " << c.update << ", in progress " << c.inProgress);
        Images im(QStringLiteral("CHINESE"));
        im.folder.write(QStringLiteral("OtherFnt.txt"), "\x81\x41\r\n");
        im.sheet.setCell(ColName, 1, QStringLiteral("A"));
        im.sheet.setCell(ColLfCode, 1, QStringLiteral("1"));
        im.sheet.UpdatePluCount();
        im.images->description.memoryType = 1;
        im.images->updateInProgress = c.inProgress;
        im.images->BuildDownloadFiles(c.update);
        ASSERT_EQ(im.images->otherFontList.size(), c.expected);
        if (c.expected) {
            EXPECT_EQ(im.images->otherFontList[0], QByteArray("\x81\x41"));
        }
    }
    // A NUL pair is no character: the list is refused naming its line, and nothing is built.
    Images im(QStringLiteral("CHINESE"));
    im.folder.write(QStringLiteral("OtherFnt.txt"), QByteArray("\x81\x41\r\n\0\0\r\n", 8));
    im.sheet.setCell(ColName, 1, QStringLiteral("A"));
    im.sheet.setCell(ColLfCode, 1, QStringLiteral("1"));
    im.sheet.UpdatePluCount();
    im.images->description.memoryType = 1;
    im.images->updateInProgress = true;
    EXPECT_FALSE(im.images->BuildDownloadFiles(true));
    EXPECT_TRUE(im.images->problems().join(u'\n').contains(QStringLiteral("OtherFnt.txt, line 2: ")))
        << im.images->problems().join(u'\n').toStdString();
    EXPECT_TRUE(im.images->otherFontList.isEmpty());
    EXPECT_FALSE(QFile::exists(im.folder.file(QStringLiteral("PLU.USR"))));
}

// The fixed font files: each of entries 0..5 is the 256 single-byte characters in cells of
// (width + 7) / 8 bytes a row, one row a dot of the height; a character that draws nothing (the
// blank) is a zero cell, a letter is not, and two letters differ. Cancel in the progress stops
// with the file not made.
TEST(DownloadImages, FixedFontFilesHoldTheSingleByteCharacters)
{
    Images im;
    QList<int> seen;
    ASSERT_TRUE(im.images->MakeFontFiles(0, 5, [&](int c) { seen << c; return true; }))
        << im.images->problems().join(u'\n').toStdString();
    EXPECT_EQ(seen.size(), 6 * 256);
    EXPECT_EQ(seen.mid(256, 256).first(), 0);
    EXPECT_EQ(seen.mid(256, 256).last(), 255);
    const struct {
        const char *name;
        int width, height;
    } files[] = {{"8x16.fnt", 8, 16},  {"8x24.fnt", 8, 24},  {"16x32.fnt", 16, 32},
                 {"12x24.fnt", 12, 24}, {"8H16.fnt", 8, 16}, {"16H16.fnt", 16, 16}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const int rowBytes = (f.width + 7) / 8, size = rowBytes * f.height;
        const QByteArray bytes = im.file(QString::fromLatin1(f.name));
        ASSERT_EQ(bytes.size(), 256 * size);
        const auto cell = [&](char c) { return bytes.mid(quint8(c) * size, size); };
        EXPECT_EQ(cell(' '), QByteArray(size, '\0'));
        EXPECT_NE(cell('A'), QByteArray(size, '\0'));
        EXPECT_NE(cell('A'), cell('V'));
        // A letter starts at the left edge of its cell: some row of it has a dot in its first
        // byte's upper half (bit 7 the leftmost dot).
        bool left = false;
        for (int r = 0; r < f.height; ++r)
            left = left || (quint8(cell('M')[r * rowBytes]) & 0xF0) != 0;
        EXPECT_TRUE(left);
    }
    // Entry 6 alone is not made by these; Cancel at character 10 of 8x24.fnt leaves it unmade.
    EXPECT_FALSE(QFileInfo::exists(im.folder.file(QStringLiteral("Other.FNT"))));
    Images cancelled;
    EXPECT_FALSE(cancelled.images->MakeFontFiles(1, 1, [](int c) { return c < 10; }));
    EXPECT_FALSE(QFileInfo::exists(cancelled.folder.file(QStringLiteral("8x24.fnt"))));
}

TEST(DownloadImages, MessageRecordsAndHotkeyRecords)
{
    const QByteArray d = tmk::wire::formatMessageBlock("AB\r\nC");
    EXPECT_EQ(quint8(d[0]), 11);
    EXPECT_EQ(d.mid(7, 5), QByteArray("AB\xFF\xFF" "C"));
    EXPECT_EQ(d.count('\0'), 256 - 6);
    EXPECT_EQ(tmk::wire::parseMessageBlock(d), "AB\r\nC");
    EXPECT_EQ(quint8(tmk::wire::formatMessageBlock({})[0]), 0xFF);
    EXPECT_TRUE(tmk::wire::parseMessageBlock(tmk::wire::formatMessageBlock({})).isEmpty());
    EXPECT_TRUE(tmk::wire::parseMessageBlock(QByteArray(256, char(0xFF))).isEmpty());
    // 1..15 lines, up to the longest short text: the line offsets never meet the text.
    for (int lines = 1; lines <= 15; ++lines) {
        QByteArray t;
        for (int k = 0; k < lines; ++k)
            t += (k ? "\r\n" : "") + QByteArray(tmk::wire::kShortMessageMax / lines - 2, char('a' + k));
        ASSERT_LE(t.size(), tmk::wire::kShortMessageMax);
        EXPECT_EQ(tmk::wire::parseMessageBlock(tmk::wire::formatMessageBlock(t)), t) << lines;
    }
    EXPECT_EQ(tmk::wire::longMessageBlockCount(249), 1);
    EXPECT_EQ(tmk::wire::longMessageBlockCount(250), 2);
    EXPECT_EQ(tmk::wire::longMessageBlockCount(300), 2);
    EXPECT_EQ(tmk::wire::longMessageBlockCount(507), 3);

    QStringList keys(224, QStringLiteral("-1"));
    keys[0] = QStringLiteral("5");
    keys[100] = QStringLiteral("1234567");
    keys[200] = QString::number(0xAAAA05);
    QByteArray h = keyRecords(keys, 0, 6);
    ASSERT_EQ(h.size(), 2 * 261);
    EXPECT_EQ(h.mid(0, 3).toHex(), "02fd01");
    EXPECT_EQ(h.mid(3, 3).toHex(), "000005");
    EXPECT_EQ(h.mid(261, 3).toHex(), "02fd00") << "the second record goes even with keys 85..168 clear";
    EXPECT_EQ(h.mid(261 + 3 + 3 * 16, 3).toHex(), "000000");   // 7 digits under LfcodeLen 6: no code it carries
    h = keyRecords(keys, 2, 6);
    ASSERT_EQ(h.size(), 3 * 261);
    EXPECT_EQ(h.mid(2 * 261 + 1, 2).toHex(), "fa03");
    // Key 201: stream offset 512 + 3 x 32, the third record's data byte 96.
    EXPECT_EQ(h.mid(2 * 261 + 3 + 96, 3).toHex(), "aaaa05");
    EXPECT_EQ(keyRecords(keys, 0, 7).mid(261 + 3 + 48, 3).toHex(), "12d687");
}

TEST(DownloadImages, AFullDiskNamesTheFileAndTheSystemsReasonAndKeepsTheLastImage)
{
    Images im;
    ASSERT_TRUE(im.images->WriteHotkeyFileFromList({QStringLiteral("12"), QStringLiteral("13")}));
    const QByteArray good = im.file(QStringLiteral("HOTKEY.hex"));
    ASSERT_FALSE(good.isEmpty());
    {
        testsupport::FileSizeLimit limit(0);
        EXPECT_FALSE(im.images->WriteHotkeyFileFromList({QStringLiteral("14")}));
    }
    EXPECT_EQ(im.images->problems().value(0), QDir::toNativeSeparators(im.folder.file(QStringLiteral("HOTKEY.hex")))
                                                  + QStringLiteral(": ") + testsupport::FileSizeLimit::reason());
    EXPECT_EQ(im.file(QStringLiteral("HOTKEY.hex")), good);
}

// What a PLU record cannot carry as asked is told with the row. The sheet refuses both cases, but a
// PLU that reaches the images with one (as TMK5824's sheets can) gets the bytes TMK5824 sends: in
// ice mode the tare keeps to bits 0..13 and the ice bits stay the ice; an item code character that
// is no digit goes as its low four bits.
TEST(DownloadImages, WhatARecordCannotCarryIsToldWithItsRow)
{
    SheetRules ice;
    ice.showIce = true;
    Images im(QStringLiteral("ENGLISH"), ice);
    PluSheet &s = im.sheet;
    s.InitStringGrid();
    for (int r = 1; r <= 2; ++r) {
        s.setCell(ColName, r, QStringLiteral("Item %1").arg(r));
        s.setCell(ColLfCode, r, QString::number(100 + r));
        s.setCell(ColPrice, r, QStringLiteral("1.00"));
        s.setCell(ColUnit, r, s.unitNames().at(4));
        s.setCell(ColTare, r, r == 1 ? QStringLiteral("20.000") : QStringLiteral("1.000"));
        s.setCell(ColCode, r, r == 1 ? QStringLiteral("7") : QStringLiteral("12A4"));
    }
    s.UpdatePluCount();
    ASSERT_TRUE(im.images->BuildDownloadFiles(false)) << im.images->problems().join(u'\n').toStdString();
    const QByteArray plu = im.file(QStringLiteral("PLU.USR"));
    ASSERT_GE(plu.size(), 261);
    EXPECT_EQ(plu.mid(3 + 56, 3).toHex(), "200e00");   // 20000 & 3FFFh, no ice
    EXPECT_EQ(plu.mid(3 + 64 + 56, 3).toHex(), "e80300");
    EXPECT_EQ(plu.mid(3 + 64 + 59, 5).toHex(), "0000001214");
    EXPECT_EQ(im.images->warnings(),
              (QStringList{QStringLiteral("Row 1 (LF code 101): the tare 20.000 is more than the 16.383 the scale's "
                                          "ice-mode tare field holds; the scale gets 3.616."),
                           QStringLiteral("Row 2 (LF code 102): the item code 12A4 holds a character that is no "
                                          "digit; the scale gets 1214.")}));
}

// PLU.USR of a sheet without Chinese names is packed on several threads: the bytes, the warnings
// and a problem are those of one thread, over rows held as records (names with blanks at the ends
// in another script among them), edited rows with warnings, empty rows and a bad row.
TEST(DownloadImages, PluImageOnManyThreadsIsTheImageOfOne)
{
    SheetRules ice;
    ice.showIce = true;
    ice.priceDecimals = 2;
    Images im(QStringLiteral("ENGLISH"), ice);
    im.images->description.memoryType = 2;
    im.images->description.messageModel = 2;
    PluSheet &s = im.sheet;
    QList<tmk::TPlu> plus;
    for (int i = 1; i <= SheetRowCount; ++i) {
        tmk::TPlu p = plu("Item", 100000 + i);
        p.Name = i % 97 == 0 ? QByteArray() : i % 89 == 0 ? QByteArray(" Caf\xE9 ") + QByteArray::number(i) + ' '
                                                          : "Item " + QByteArray::number(i);
        p.Code = QByteArray::number(2000000 + i);
        p.UnitPrice = i * 13;
        p.Tare = (i % 5) * 0.005;
        p.IcePercent = (i % 10) / 10.0;
        plus << p;
    }
    s.loadRows(plus);
    for (int r = 250; r <= SheetRowCount; r += 1999) {
        s.setCell(ColTare, r, QStringLiteral("20.000"));
        s.setCell(ColCode, r + 1, QStringLiteral("12A4"));
    }
    const auto build = [&](int threads, QByteArray &image, QStringList &warnings, QStringList &problems) {
        QFile::remove(im.folder.file(QStringLiteral("PLU.USR")));
        im.images->packThreads = threads;
        const bool ok = im.images->BuildDownloadFiles(false);
        image = im.file(QStringLiteral("PLU.USR"));
        warnings = im.images->warnings();
        problems = im.images->problems();
        return ok;
    };
    QByteArray one, many;
    QStringList oneWarnings, manyWarnings, oneProblems, manyProblems;
    ASSERT_TRUE(build(1, one, oneWarnings, oneProblems)) << oneProblems.join(u'\n').toStdString();
    ASSERT_TRUE(build(0, many, manyWarnings, manyProblems)) << manyProblems.join(u'\n').toStdString();
    EXPECT_EQ(one.size(), 5000 * 261);
    EXPECT_TRUE(one == many);
    EXPECT_EQ(oneWarnings.size(), 20);
    EXPECT_EQ(manyWarnings, oneWarnings);

    // A row whose cell holds no number stops the build at that row, with the warnings before it.
    s.setCell(ColFlag21, 15001, QStringLiteral("x"));
    ASSERT_FALSE(build(1, one, oneWarnings, oneProblems));
    ASSERT_FALSE(build(0, many, manyWarnings, manyProblems));
    EXPECT_EQ(manyProblems, oneProblems);
    EXPECT_EQ(oneProblems.value(0), QStringLiteral("Row 15001, column 21 holds no number."));
    EXPECT_EQ(manyWarnings, oneWarnings);
    EXPECT_EQ(oneWarnings.size(), 16);
    EXPECT_TRUE(many.isEmpty());
}

// An upload reads its PLU blocks once they have all come, on several threads: the rows, the
// highest row and the warnings are those of reading them one by one as they came, over empty
// slots, unused blocks between used ones and records whose package byte names no package.
TEST(DownloadImages, PluBlocksReadOnManyThreadsAreTheRowsOfOneByOne)
{
    Images im;
    std::vector<std::pair<int, QByteArray>> blocks;
    for (int i = 0; i < 5120; ++i) {
        if (i % 37 == 5)
            continue;   // a block the usage map leaves out
        QByteArray data(256, '\0');
        for (int k = 0; k < 4; ++k) {
            QByteArray name = "Item " + QByteArray::number(4 * i + k);
            data.replace(64 * k, int(name.size()), name);
            data[64 * k + 55] = char(i % 101 == 0 ? 0xE5 : k);   // E0h on: no package type
        }
        if (i % 29 == 0)
            data[64] = char(0xFF);   // an empty slot
        blocks.emplace_back(i, data);
    }
    DownloadImages::UploadedRows one, many;
    int oneLast = 0;
    for (const auto &[block, data] : blocks)
        oneLast = std::max(oneLast, im.images->ReadPluBlock(data, block, one));
    const QStringList oneWarnings = im.images->takeWarnings();
    const int manyLast = im.images->ReadPluBlocks(blocks, many);
    EXPECT_EQ(manyLast, oneLast);
    EXPECT_EQ(oneLast, SheetRowCount);
    EXPECT_EQ(im.images->takeWarnings(), oneWarnings);
    EXPECT_GT(oneWarnings.size(), 40);
    EXPECT_TRUE(many.plus == one.plus);
    EXPECT_TRUE(many.read == one.read);
    EXPECT_EQ(one.plus.size(), SheetRowCount);
    EXPECT_EQ(one.plus.at(4 * 29 + 1), tmk::TPlu{});
}
