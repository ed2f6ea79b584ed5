// The PLU and message images, byte for byte, and the sheet files around them.
#include "core/base/files.h"
#include "core/plu_import.h"
#include "core/plu_sheet.h"
#include "core/scale_record.h"
#include "plu_fixture.h"
#include "recording_report.h"
#include "scale_link/download_images.h"
#include "core/font_codes.h"
#include "scale_link/sheet_files.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

using namespace tmk5824;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

struct Builder {
    testsupport::TempFolder dir;
    RecordingReport report;
    ImageSettings settings;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    ImageBuilder builder{dir.path(), settings, profile, fonts, report, report.language};

    Builder()
    {
        settings.code = QStringLiteral("ENGLISH");
        settings.area = QString();
        profile.PluType = kPluTypeNoLimit;
        profile.MessageType = 2;
    }
    QList<QByteArray> records(const char *image) const
    {
        const QByteArray b = dir.read(QString::fromLatin1(image));
        QList<QByteArray> r;
        for (qsizetype i = 0; i < b.size(); i += 261)
            r << b.mid(i, 261);
        return r;
    }
    // Command and address of every record.
    QList<QPair<int, int>> heads(const char *image) const
    {
        QList<QPair<int, int>> h;
        for (const QByteArray &r : records(image))
            h << qMakePair(int(quint8(r[0])), quint8(r[1]) | quint8(r[2]) << 8);
        return h;
    }
    bool buildFromSheet(const QList<tmk::TPlu> &plus, const QByteArray &messages = QByteArray())
    {
        dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plus));
        if (!messages.isNull())
            dir.write(QStringLiteral("shop.MSG"), messages);
        return builder.SheetToPluFile(dir.file(QStringLiteral("shop.TXP")))
               && builder.BuildPLUImage(dir.file(QStringLiteral("shop.PLU")));
    }
};

tmk::TPlu apple()
{
    tmk::TPlu p;
    p.Name = "APPLE";
    p.LfCode = 123;
    p.DeptNo = 5;
    p.UnitPrice = 1299;
    p.WeightUnit = 4;
    p.ShelfTime = -3;
    p.Tare = 0.015;
    p.Tolerance = 5;
    p.Code = "2468";
    p.MessageNo = 7;
    return p;
}

} // namespace

TEST(BinaryPluFile, SheetWithInfoBlocks)
{
    Builder b;
    b.dir.write(QStringLiteral("a.TXP"), plufixture::sheetBytes(plufixture::makePlus(3)) + "\r\n  \r\n"
                                             + plufixture::sheetBytes(plufixture::makePlus(2, 3)));
    b.dir.write(QStringLiteral("a.INFO"), "A\r\nB\r\nC\r\n");
    ASSERT_TRUE(b.builder.SheetToPluFile(b.dir.file(QStringLiteral("a.TXP"))));
    const QByteArray bytes = b.dir.read(QStringLiteral("a.PLU"));
    ASSERT_EQ(bytes.size(), 1456);
    EXPECT_EQ(bytes.left(8), hex("504CFB000000" "0500"));
    BinaryPluFile f;
    ASSERT_TRUE(decodeBinaryPluFile(bytes, f));
    ASSERT_EQ(f.plus.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tmk::FormatPluLine(f.plus[i], {}), tmk::FormatPluLine(plufixture::makePlu(i), {}));
    EXPECT_EQ(f.info[0], QByteArray());
    EXPECT_EQ(f.info[1], QByteArray("A"));
    EXPECT_EQ(f.info[2], QByteArray("B\r\nC"));
    // Records cut off by the end, or another program's version, are refused.
    QString error;
    EXPECT_FALSE(decodeBinaryPluFile(bytes.left(600), f, &error));
    EXPECT_EQ(error, QStringLiteral("the PLU file is cut short"));
    EXPECT_TRUE(f.plus.isEmpty());
    QByteArray other = bytes;
    other[2] = char(0xFF);
    EXPECT_FALSE(decodeBinaryPluFile(other, f, &error));
    EXPECT_EQ(error, QStringLiteral("not a PLU file of version 251"));

    // Four-block layout for a KT scale in Brazil: block 1 holds lines 1..8.
    b.settings.code = QStringLiteral("BRAZIL");
    b.profile.Family = QStringLiteral("KT");
    QList<QByteArray> ten;
    for (int i = 1; i <= 10; ++i)
        ten << "L" + QByteArray::number(i);
    b.dir.write(QStringLiteral("a.INFO"), tmk::files::joinAnsiLines(ten));
    ASSERT_TRUE(b.builder.SheetToPluFile(b.dir.file(QStringLiteral("a.TXP"))));
    ASSERT_TRUE(decodeBinaryPluFile(b.dir.read(QStringLiteral("a.PLU")), f));
    EXPECT_EQ(f.info[0], ten.mid(0, 8).join("\r\n"));
    EXPECT_EQ(f.info[1], QByteArray());
    EXPECT_EQ(f.info[2], QByteArray());

    // Another version is no file of this program: no image is built.
    b.dir.write(QStringLiteral("old.PLU"), hex("504CFA00000000000000"));
    EXPECT_FALSE(b.builder.BuildPLUImage(b.dir.file(QStringLiteral("old.PLU"))));
    EXPECT_FALSE(QFile::exists(b.dir.file(QStringLiteral("PLU.USR"))));
}

TEST(PluImage, BlockAddressesByScaleModel)
{
    Builder b;
    // Unlimited: the first block is placed by the scale, the others go by block number.
    ASSERT_TRUE(b.buildFromSheet(plufixture::makePlus(9)));
    EXPECT_EQ(b.heads("PLU.USR"), (QList<QPair<int, int>>{{11, 0}, {1, 1}, {1, 2}}));
    const QList<QByteArray> r = b.records("PLU.USR");
    EXPECT_EQ(r[2].mid(3 + 64, 192), QByteArray(192, '\0'));   // the last block's free slots
    EXPECT_TRUE(tmk::wire::RecordSumOk(reinterpret_cast<const quint8 *>(r[2].constData())));
    EXPECT_FALSE(b.builder.incomplete());

    // 5120: blocks 0..255 from "PLU Base", then from "PLU Base Ext".
    b.profile.PluType = kPluType5120;
    ASSERT_TRUE(b.buildFromSheet(plufixture::makePlus(1030)));
    const auto heads = b.heads("PLU.USR");
    ASSERT_EQ(heads.size(), 258);
    EXPECT_EQ(heads[0], qMakePair(1, 512));
    EXPECT_EQ(heads[255], qMakePair(1, 767));
    EXPECT_EQ(heads[256], qMakePair(1, 1024));
    EXPECT_EQ(heads[257], qMakePair(1, 1025));

    // 1024: what does not fit is told, not dropped silently.
    b.profile.PluType = kPluType1024;
    ASSERT_TRUE(b.buildFromSheet(plufixture::makePlus(2000)));
    EXPECT_EQ(b.records("PLU.USR").size(), 256);
    EXPECT_TRUE(b.builder.incomplete());
    EXPECT_TRUE(b.report.hasLine(QStringLiteral("sPluBeyondCapacity")));
}

TEST(PluImage, ASheetOfMoreThan65535LinesSendsWhatTheScaleHolds)
{
    Builder b;
    const tmk::LanguageFile english(testsupport::sourceDir() + QStringLiteral("/scale_link/lang/tmk5824_en.lng"));
    ImageBuilder builder(b.dir.path(), b.settings, b.profile, b.fonts, b.report, english);
    QList<tmk::TPlu> plus(70000);
    for (int i = 0; i < plus.size(); ++i) {
        plus[i].LfCode = i + 1;
        plus[i].Name = "P";
    }
    struct Case { int pluType; int records; int sent; };
    for (const Case c : {Case{kPluType1024, 256, 1024}, Case{kPluType5120, 1280, 5120}, Case{kPluTypeNoLimit, 16384, 65535}}) {
        SCOPED_TRACE(c.pluType);
        b.profile.PluType = c.pluType;
        b.report.all.clear();
        builder.clearIncomplete();
        ASSERT_TRUE(builder.BuildPLUImage(b.dir.file(QStringLiteral("big.TXP")), plus));
        EXPECT_EQ(b.records("PLU.USR").size(), c.records);
        EXPECT_TRUE(builder.incomplete());
        EXPECT_TRUE(b.report.hasLine(QStringLiteral("%1 PLUs beyond the scale's capacity of %2 were not sent")
                                         .arg(70000 - c.sent).arg(c.sent)))
            << b.report.all.join(u'\n').toStdString();
    }
}

TEST(PluImage, ALargeImagePackedInPiecesIsTheOnePassImageWithItsNotesInOrder)
{
    // Enough blocks to be packed on several threads; item codes with a letter and tares beyond
    // the ice field are told for their PLUs in sheet order.
    Builder b;
    b.settings.showIce = true;
    QList<tmk::TPlu> plus = plufixture::makePlus(9001);
    QStringList noted;
    for (int i = 0; i < plus.size(); ++i) {
        if (i % 450 == 17) {
            plus[i].Code = "12A4";
            noted << QStringLiteral("sCodeNotDigits");
        } else if (i % 610 == 3) {
            plus[i].Tare = 20.0;
            noted << QStringLiteral("sTareBeyondIceField");
        }
    }
    // The message image is built while the blocks are packed: what it tells comes first, and it
    // is the image the messages alone give.
    b.profile.CountStated = true;
    b.profile.MessageCount = 100;
    b.dir.write(QStringLiteral("big.MSG"), plufixture::messageBytes(250));
    noted.prepend(QStringLiteral("sMessagesBeyondCapacity"));
    ASSERT_TRUE(b.builder.BuildPLUImage(b.dir.file(QStringLiteral("big.TXP")), plus));
    const QByteArray messages = b.dir.read(QStringLiteral("MES.USR"));
    ASSERT_TRUE(b.builder.BuildMessageImage(b.dir.file(QStringLiteral("big.TXP"))));
    EXPECT_TRUE(b.dir.read(QStringLiteral("MES.USR")) == messages);

    const tmk::wire::PluWireContext context = PluWireContextFor(b.settings, b.profile, nullptr);
    QByteArray expected;
    for (qsizetype i = 0; i < plus.size(); i += 4)
        expected += tmk::wire::packPluBlock(int(i / 4), std::span(plus).subspan(size_t(i), size_t(std::min<qsizetype>(4, plus.size() - i))),
                                            context, tmk::wire::tmk5824WireRules());
    EXPECT_TRUE(b.dir.read(QStringLiteral("PLU.USR")) == expected);
    EXPECT_EQ(b.report.all.filter(QRegularExpression(QStringLiteral("^(sMessagesBeyondCapacity|sCodeNotDigits|sTareBeyondIceField)$")))
                  .mid(0, noted.size()),
              noted);
}

TEST(PluImage, ThePluFileIsOnTheDiskFirstAndAFailedWriteFailsTheBuild)
{
    // Chinese in China: a name with a character outside GB2312 goes to the extra characters,
    // a file of the user's written after the PLU file.
    const auto build = [](Builder &b) {
        b.settings.code = QStringLiteral("CHINESE");
        b.settings.area = QStringLiteral("CHINA");
        b.profile.PluType = kPluType5120;
        b.fonts.setGlyphDrawer([](quint16) { return QByteArray(72, '\x11'); });
        QList<tmk::TPlu> plus = plufixture::makePlus(3000);
        plus[5].Name = "A\x81\x41";
        return b.builder.BuildPLUImage(b.dir.file(QStringLiteral("shop.TXP")), plus);
    };
    {
        Builder b;
        QStringList placed;
        tmk::files::setReplaceHook([&placed](const QString &path) { placed << QFileInfo(path).fileName(); });
        const bool built = build(b);
        tmk::files::setReplaceHook(nullptr);
        ASSERT_TRUE(built) << b.report.all.join(u'\n').toStdString();
        // (The images are working files put in place beside them.)
        EXPECT_EQ(placed.filter(QRegularExpression(QStringLiteral("^(shop\\.PLU|OtherFnt\\.txt)$"))),
                  (QStringList{QStringLiteral("shop.PLU"), QStringLiteral("OtherFnt.txt")}));
        // The file is whole on the disk when the build says it is done.
        BinaryPluFile read;
        ASSERT_TRUE(decodeBinaryPluFile(b.dir.read(QStringLiteral("shop.PLU")), read));
        EXPECT_EQ(read.plus.size(), 3000);
        EXPECT_EQ(read.plus[5].Name, QByteArray("A\x81\x41"));
    }
    {
        // A folder where the PLU file goes: the build fails, says why, and leaves no image.
        Builder b;
        ASSERT_TRUE(QDir(b.dir.path()).mkdir(QStringLiteral("shop.PLU")));
        EXPECT_FALSE(build(b));
        EXPECT_FALSE(b.report.all.filter(QStringLiteral("shop.PLU")).isEmpty()) << b.report.all.join(u'\n').toStdString();
        for (const char *image : {"PLU.USR", "MES.USR", "USER.FNT", "User.Idx", "OtherFnt.txt"})
            EXPECT_FALSE(QFileInfo::exists(b.dir.file(QString::fromLatin1(image)))) << image;
    }
}

TEST(PluImage, BadSheetLinesAreToldAndLeftOut)
{
    Builder b;
    QByteArray sheet = plufixture::sheetBytes(plufixture::makePlus(2));
    sheet += "0\tNo code\t0\t1\t0\t100\t4\t0\t 0.000\t0\t0\t 0.000\t0\t0\t0\t0\t0\t0\t0\r\n";
    b.settings.line.showRecommendDays = true;
    sheet += "0\tBad\t5\t1\t0\t100\t4\t0\t 0.000\t0\t0\t 0.000\t0\t0\t0\t0\t0\t0\t0\t\t\tsoon\r\n";
    b.dir.write(QStringLiteral("s.TXP"), sheet);
    ASSERT_TRUE(b.builder.SheetToPluFile(b.dir.file(QStringLiteral("s.TXP"))));
    BinaryPluFile f;
    ASSERT_TRUE(decodeBinaryPluFile(b.dir.read(QStringLiteral("s.PLU")), f));
    // The lines not sent keep their places, empty: a PLU after them would keep its number.
    ASSERT_EQ(f.plus.size(), 4);
    EXPECT_GT(f.plus[1].LfCode, 0);
    EXPECT_EQ(f.plus[2], tmk::TPlu());
    EXPECT_EQ(f.plus[3], tmk::TPlu());
    EXPECT_TRUE(b.builder.incomplete());
    EXPECT_EQ(b.report.all.filter(QStringLiteral("sLineNotSent")).size(), 2);

    // An unreadable sheet builds nothing.
    QDir(b.dir.path()).mkdir(QStringLiteral("dir.TXP"));
    EXPECT_FALSE(b.builder.SheetToPluFile(b.dir.file(QStringLiteral("dir.TXP"))));
}

// A sheet parsed ahead while the scale is called reads as the file reads at the step: the same
// PLUs and the same lines told in the same order, also when the file changed in between or
// another sheet is read.
TEST(PluImage, ASheetParsedAheadReadsAsTheFileDoesAtTheStep)
{
    const auto sheetWithOddLines = [](int first) {
        QByteArray sheet;
        const QList<tmk::TPlu> plus = plufixture::makePlus(6000, first);
        for (qsizetype i = 0; i < plus.size(); i += 1000) {
            sheet += plufixture::sheetBytes(plus.mid(i, 1000));
            sheet += "0\tNo code\t0\t1\t0\t100\t4\t0\t 0.000\t0\t0\t 0.000\t0\t0\t0\t0\t0\t0\t0\r\n\r\n";
            sheet += "0\tBad\t5\t1\t0\t100\t4\t0\t 0.000\t0\t0\t 0.000\t0\t0\t0\t0\t0\t0\t0\t\t\tsoon\r\n";
        }
        return sheet;
    };
    struct Read {
        QList<tmk::TPlu> plus;
        QStringList lines;
        bool incomplete;
    };
    // Reads `path` with a builder that first parsed `aheadPath` ahead; `between` runs after the
    // parse ahead has started.
    const auto read = [](const QString &aheadPath, const QString &path, const std::function<void()> &between) {
        Builder b;
        b.settings.line.showRecommendDays = true;
        if (!aheadPath.isEmpty())
            b.builder.readSheetAhead(aheadPath);
        if (between)
            between();
        bool readable = false;
        Read r{b.builder.readSheetPlus(path, &readable), b.report.all, b.builder.incomplete()};
        EXPECT_TRUE(readable);
        return r;
    };
    testsupport::TempFolder dir;
    const QString a = dir.file(QStringLiteral("a.TXP")), other = dir.file(QStringLiteral("b.TXP"));
    dir.write(QStringLiteral("a.TXP"), sheetWithOddLines(0));
    dir.write(QStringLiteral("b.TXP"), sheetWithOddLines(100));
    const Read plain = read(QString(), a, {});
    ASSERT_EQ(plain.plus.size(), 6012);   // the 12 lines not sent keep their places
    ASSERT_EQ(plain.lines.filter(QStringLiteral("sLineNotSent")).size(), 12);
    ASSERT_TRUE(plain.incomplete);
    const Read ahead = read(a, a, {});
    EXPECT_TRUE(ahead.plus == plain.plus);
    EXPECT_EQ(ahead.lines, plain.lines);
    EXPECT_TRUE(ahead.incomplete);

    const Read plainOther = read(QString(), other, {});
    const Read aheadOfAnother = read(a, other, {});
    EXPECT_TRUE(aheadOfAnother.plus == plainOther.plus);
    EXPECT_EQ(aheadOfAnother.lines, plainOther.lines);

    // Rewritten after the parse ahead has taken the old bytes (as a message merge rewrites it):
    // the new bytes. The parse ahead of 6000 lines ends well within the wait.
    const Read rewritten = read(a, a, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(tmk::files::writeAtomic(a, dir.read(QStringLiteral("b.TXP"))));
    });
    const Read plainRewritten = read(QString(), a, {});
    EXPECT_TRUE(plainRewritten.plus == plainOther.plus);
    EXPECT_TRUE(rewritten.plus == plainRewritten.plus);
    EXPECT_EQ(rewritten.lines, plainRewritten.lines);
}

// The 197-message and mapped scales take no long messages: a text of at most 8 lines goes whole
// up to 248 characters; what does not fit is cut to what a message block holds (248, or 241 with
// more than 8 lines, whose starts take bytes 248..255), and told (long-message records at blocks
// 0.. would land on other data). Shop texts go whole up to 248 characters.
TEST(MessageImage, ScalesWithoutLongMessagesGetTheTextCutAndTold)
{
    const auto nineLines = QByteArray(30, 'n').append("\r\n").repeated(8) + QByteArray(20, 'n');  // 288
    const auto lateNinth = QByteArray("n\r\n").repeated(8) + QByteArray(230, 'l');                 // 254
    struct Case { QByteArray text; QByteArray held; bool cut; };
    const Case cases[] = {
        {QByteArray(245, 'x'), QByteArray(245, 'x'), false},
        {QByteArray(248, 'x'), QByteArray(248, 'x'), false},
        {QByteArray(249, 'x'), QByteArray(248, 'x'), true},
        {QByteArray(300, 'x'), QByteArray(248, 'x'), true},
        {nineLines, nineLines.left(248), true},   // its first 248 make 8 lines
        {lateNinth, lateNinth.left(241), true},   // line 9 starts within the first 248
    };
    for (int type : {0, 3})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(c.text.size()));
            Builder b;
            b.profile.PluType = kPluType1024;
            b.profile.MessageType = type;
            b.profile.MessageBase = 0;
            b.dir.write(QStringLiteral("s.MSG"), tmk::formatMessageFile({"HELLO", c.text}, 16, true));
            ASSERT_TRUE(b.builder.BuildMessageImage(b.dir.file(QStringLiteral("s.TXP"))));
            const QList<QByteArray> r = b.records("MES.USR");
            ASSERT_EQ(r.size(), 4);
            EXPECT_EQ(b.heads("MES.USR")[1], qMakePair(2, 312 + 1));
            const QByteArray block = r[1].mid(3, 256);
            EXPECT_EQ(block.mid(7, c.held.size()), QByteArray(c.held).replace("\r\n", "\xFF\xFF"));
            if (c.text.count("\r\n") == 0) {
                EXPECT_EQ(block, QByteArray(7, '\0') + c.held + QByteArray(249 - c.held.size(), '\0'));
            } else if (c.held.count("\r\n") >= 8) {
                EXPECT_EQ(quint8(block[248]), 7 + 8 * 3); // line 9's start
            }
            EXPECT_EQ(b.builder.incomplete(), c.cut);
            EXPECT_EQ(b.report.hasLine(QStringLiteral("sMessageCut")), c.cut) << b.report.all.join(u'\n').toStdString();
        }

    // Shop texts: the head of 248 characters goes whole, a bottom line of 250 is cut to 248.
    Builder b;
    b.dir.write(QStringLiteral("s.MSG"), tmk::formatMessageFile({"HELLO"}, 8, false));
    b.dir.write(QStringLiteral("s.INFO"), QByteArray(248, 'h') + "\r\n" + QByteArray(250, 'b') + "\r\n");
    ASSERT_TRUE(b.builder.BuildMessageImage(b.dir.file(QStringLiteral("s.TXP"))));
    const QList<QByteArray> r = b.records("MES.USR");
    ASSERT_GE(r.size(), 2);
    EXPECT_EQ(r[r.size() - 2].mid(3, 256), QByteArray(7, '\0') + QByteArray(248, 'h') + '\0');
    EXPECT_EQ(r.last().mid(3, 256), QByteArray(7, '\0') + QByteArray(248, 'b') + '\0');
    EXPECT_TRUE(b.builder.incomplete());
    EXPECT_EQ(b.report.all.filter(QStringLiteral("sInfoTextCut")).size(), 1) << b.report.all.join(u'\n').toStdString();
}

TEST(MessageImage, KindsCapacityAndShopTexts)
{
    Builder b;
    b.dir.write(QStringLiteral("s.INFO"), "Head\r\nBottom\r\n");
    // No message file: blank records and the shop texts, never an earlier MES.USR.
    b.dir.write(QStringLiteral("MES.USR"), "stale");
    ASSERT_TRUE(b.builder.BuildMessageImage(b.dir.file(QStringLiteral("s.TXP"))));
    auto heads = b.heads("MES.USR");
    ASSERT_EQ(heads.size(), 197 + 2);
    EXPECT_EQ(heads[196], qMakePair(98, 196));
    EXPECT_EQ(b.records("MES.USR")[0].mid(3, 256), QByteArray(256, char(0xFF)));
    EXPECT_EQ(heads[197], qMakePair(2, 816 + 198));
    EXPECT_EQ(b.records("MES.USR")[197].mid(10, 4), QByteArray("Head"));

    // The 197-message model: command 2 from the message base; message 200 does not fit and is told.
    b.profile.PluType = kPluType1024;
    b.profile.MessageType = 0;
    b.profile.MessageBase = 0;
    b.dir.write(QStringLiteral("s.MSG"), plufixture::messageBytes(250));
    ASSERT_TRUE(b.builder.BuildMessageImage(b.dir.file(QStringLiteral("s.TXP"))));
    heads = b.heads("MES.USR");
    ASSERT_EQ(heads.size(), 197 + 2);
    EXPECT_EQ(heads[0], qMakePair(2, 312));
    EXPECT_EQ(heads[196], qMakePair(2, 312 + 196));
    EXPECT_TRUE(b.builder.incomplete());
    EXPECT_TRUE(b.report.hasLine(QStringLiteral("sMessagesBeyondCapacity")));
}

TEST(MessageImage, LongMessages)
{
    Builder b;
    const QByteArray first(300, 'x');
    const QByteArray second(260, 'y');
    QList<QByteArray> lines{first};
    for (int i = 1; i < 16; ++i)
        lines << QByteArray();
    lines << second;
    for (int i = 1; i < 16; ++i)
        lines << QByteArray();
    lines << tmk::MessageEndLine;
    b.dir.write(QStringLiteral("s.MSG"), tmk::files::joinAnsiLines(lines));
    ASSERT_TRUE(b.builder.BuildMessageImage(b.dir.file(QStringLiteral("s.TXP"))));
    const QList<QByteArray> r = b.records("MES.USR");
    ASSERT_GE(r.size(), 6);
    EXPECT_EQ(r[0].left(10), hex("620000" "00000100000001"));   // pointer of message 0 to block 0
    EXPECT_EQ(r[1].left(10), hex("790000" "2C0100000600") + "x");
    EXPECT_EQ(r[2].left(3), hex("790100"));
    EXPECT_EQ(r[2].mid(3, 50), QByteArray(50, 'x'));
    EXPECT_EQ(r[3].left(10), hex("620100" "00000200020001"));   // message 1 starts two blocks later
    EXPECT_EQ(r[4].left(5), hex("7902000401"));
}

TEST(MessageImage, UpdateFilesAndIniMessages)
{
    Builder b;
    b.dir.write(QStringLiteral("u.MSU"), "12\r\nFirst\r\nSecond\r\n\r\n\r\n\r\n\r\n\r\n\r\nx\r\n");
    ASSERT_TRUE(b.builder.BuildMessageUpdateImage(b.dir.file(QStringLiteral("u.MSU"))));
    const QList<QByteArray> r = b.records("MES.USR");
    ASSERT_EQ(r.size(), 1);   // "x" is no message number
    EXPECT_EQ(r[0].left(3), hex("730B00"));
    EXPECT_EQ(r[0].mid(3 + 7, 13), QByteArray("First\xFF\xFFSecond"));

    b.dir.write(QStringLiteral("m.ini"),
                "[extra_text_ex]\r\n5=Fresh<br><b>today</b>\r\n9=one <b\r\n2=a<br>b<br>c<br>d<br>e<br>f<br>g<br>h<br>i\r\n");
    ASSERT_TRUE(ConvertIniMessages(b.dir.file(QStringLiteral("m.ini")), b.dir.file(QStringLiteral("m.MSU"))));
    QList<QByteArray> msu;
    ASSERT_TRUE(tmk::files::readAnsiLines(b.dir.file(QStringLiteral("m.MSU")), msu));
    ASSERT_EQ(msu.size(), 27);
    EXPECT_EQ(msu.mid(0, 4), (QList<QByteArray>{"5", "Fresh", "today", ""}));
    EXPECT_EQ(msu.mid(9, 2), (QList<QByteArray>{"9", "one "}));   // a tag left open ends the text
    EXPECT_EQ(msu.mid(18, 9), (QList<QByteArray>{"2", "a", "b", "c", "d", "e", "f", "g", "h"}));
}

TEST(FontCodes, ListedAndUserCharacters)
{
    tmk::FontCodeMap fonts;
    fonts.setCodes({0xC8E2, 0xD3E3, 0xB0A1});
    // Stand-in cells differ along the cell (byte i = i + the draw count), so the filler shows
    // which end of its cell it copied.
    int drawn = 0;
    fonts.setGlyphDrawer([&drawn](quint16) {
        ++drawn;
        QByteArray cell(72, '\0');
        for (int i = 0; i < 72; ++i)
            cell[i] = char(i + drawn);
        return cell;
    });
    EXPECT_EQ(fonts.MapCharToFontCode(0xB0A1, kPluType5120, 3, false), 0xA002);
    EXPECT_EQ(fonts.MapCharToFontCode(0xB0A1, kPluType1024, 3, false), 0xA71E);
    EXPECT_EQ(fonts.MapCharToFontCode(0xB0A1, kPluType1024, 2, false), 0xA000);   // beyond the part in use
    EXPECT_EQ(fonts.MapCharToFontCode(0xB0A1, kPluType1024, 2, false), 0xA000);
    EXPECT_EQ(fonts.MapCharToFontCode(0xCCCC, kPluType1024, 2, false), 0xA001);
    EXPECT_EQ(fonts.MapCharToFontCode(0xCCCC, kPluTypeNoLimit, 2, true), 0xCCCC);
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(fonts.userIndex(), hex("B0A1CCCC"));

    // 910 cells fill 64 KB with the filler after the 910th.
    fonts.beginUserFont();
    for (int i = 0; i < 911; ++i)
        fonts.MapCharToFontCode(quint16(0x8140 + i), kPluType1024, 0, false);
    EXPECT_EQ(fonts.userFont().size(), 65608);
    EXPECT_EQ(fonts.userFont().mid(910 * 72, 16), fonts.userFont().mid(909 * 72, 16));
    EXPECT_NE(fonts.userFont().mid(910 * 72, 16), fonts.userFont().mid(909 * 72 + 56, 16));
    EXPECT_EQ(fonts.userIndex().size(), 1822);

    // A 1024-PLU scale has room for 1820 user glyphs; the rest is told.
    fonts.beginUserFont();
    for (int i = 0; i < 1822; ++i)
        fonts.MapCharToFontCode(quint16(0x8140 + i), kPluType1024, 0, false);
    EXPECT_EQ(fonts.userGlyphCount(), 1820);
    EXPECT_EQ(fonts.userGlyphsRefused(), 2);
}

TEST(FontCodes, ChineseNamesCarryScaleCodes)
{
    Builder b;
    b.settings.code = QStringLiteral("CHINESE");
    b.settings.area = QStringLiteral("CHINA");
    b.profile.PluType = kPluType5120;
    b.profile.LfzkLimit = 1;
    b.fonts.setCodes({0xC8E2});
    b.fonts.setGlyphDrawer([](quint16) { return QByteArray(72, '\x11'); });
    tmk::TPlu p = apple();
    p.Name = "\xC8\xE2\xD3\xE3" "A\x81\x41";   // listed, user glyph, a character outside GB2312
    ASSERT_TRUE(b.buildFromSheet({p}));
    EXPECT_EQ(b.records("PLU.USR")[0].mid(3, 8), hex("A000B346" "41B347") + " ");
    EXPECT_EQ(b.dir.read(QStringLiteral("User.Idx")), hex("D3E38141"));
    EXPECT_EQ(b.dir.read(QStringLiteral("USER.FNT")).size(), 144);
    EXPECT_EQ(b.dir.read(QStringLiteral("OtherFnt.txt")), hex("8141") + "\r\n");
}

TEST(SheetFiles, PricePatch)
{
    testsupport::TempFolder dir;
    RecordingReport report;
    tmk::TPlu a = plufixture::makePlu(1), c = plufixture::makePlu(2), w1 = plufixture::makePlu(3),
              w2 = plufixture::makePlu(3);
    c.LfCode = 1234567;   // 7 digits: not mistaken for LF code 123456 with a code part
    w1.BarcodeType = w2.BarcodeType = 36;
    w1.Code = "220001";
    w2.Code = "220002";
    const QByteArray tail = "\tX\t\t\t\t";   // the PLU manager's fields after the 19
    const QByteArray sheet = plufixture::sheetBytes({a, c, w1, w2}).replace("\r\n", tail + "\r\n");
    dir.write(QStringLiteral("shop.TXP"), sheet);

    tmk::TPlu newA = a, newW2 = w2, fresh = plufixture::makePlu(9), near = c;
    newA.UnitPrice = 5555;
    newW2.UnitPrice = 7777;
    near.LfCode = 123456;
    near.BarcodeType = 37;
    near.Code = "7";
    dir.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes({newA, newW2, fresh, near}));
    const tmk::PluLineOptions options;
    ASSERT_TRUE(PatchSheetPrices(dir.file(QStringLiteral("shop.TXU")), options, report, report.language));
    QList<QByteArray> lines;
    ASSERT_TRUE(tmk::files::readAnsiLines(dir.file(QStringLiteral("shop.TXP")), lines));
    ASSERT_EQ(lines.size(), 6);
    tmk::TPlu expectA = a;
    expectA.UnitPrice = 5555;
    EXPECT_EQ(lines[0], tmk::FormatPluLine(expectA, options) + tail);   // further fields kept
    EXPECT_EQ(lines[1], tmk::FormatPluLine(c, options) + tail);
    EXPECT_EQ(lines[2], tmk::FormatPluLine(w1, options) + tail);
    tmk::TPlu expectW2 = w2;
    expectW2.UnitPrice = 7777;
    EXPECT_EQ(lines[3], tmk::FormatPluLine(expectW2, options) + tail);
    EXPECT_EQ(lines[4], tmk::FormatPluLine(fresh, options));
    EXPECT_EQ(lines[5], tmk::FormatPluLine(near, options));
    EXPECT_EQ(report.counts.last(), QStringLiteral("sModifyTXPFile...(4/4)"));

    // Again: nothing grows.
    const QByteArray once = dir.read(QStringLiteral("shop.TXP"));
    ASSERT_TRUE(PatchSheetPrices(dir.file(QStringLiteral("shop.TXU")), options, report, report.language));
    EXPECT_EQ(dir.read(QStringLiteral("shop.TXP")), once);

    // A sheet that cannot be read is not replaced by the update lines.
    QDir(dir.path()).mkdir(QStringLiteral("locked.TXP"));
    dir.write(QStringLiteral("locked.TXU"), plufixture::sheetBytes({newA}));
    QString error;
    EXPECT_FALSE(PatchSheetPrices(dir.file(QStringLiteral("locked.TXU")), options, report, report.language, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("locked.TXP"))).isDir());
}

TEST(SheetFiles, UpdateFileToSend)
{
    testsupport::TempFolder dir;
    tmk::PluImportSettings import;
    using F = tmk::ImportField;
    import.columns[size_t(F::PluName)] = {true, 1, 0};
    import.columns[size_t(F::LfCode)] = {true, 2, 0};
    import.columns[size_t(F::UnitPrice)] = {true, 3, 0};
    EXPECT_EQ(MakeUpdateFile(QStringLiteral("NEW.TXU"), dir.path(), import), QStringLiteral("NEW.TXU"));
    EXPECT_EQ(MakeUpdateFile(QStringLiteral("/p/UPLU1234"), dir.path(), import), QStringLiteral("/p/UPLU1234"));
    dir.write(QStringLiteral("shop.csv"), "Apples,12,4.35\r\nPears,13,2.10\r\n");
    dir.write(QStringLiteral("updatefile.txm"), "stale");
    ASSERT_EQ(MakeUpdateFile(QStringLiteral("shop.csv"), dir.path(), import), QStringLiteral("updatefile.txm"));
    QList<QByteArray> lines;
    ASSERT_TRUE(tmk::files::readAnsiLines(dir.file(QStringLiteral("updatefile.txm")), lines));
    ASSERT_EQ(lines.size(), 2);
    tmk::TPlu p;
    ASSERT_TRUE(tmk::ParsePluLine(lines[0], {}, p));
    EXPECT_EQ(p.LfCode, 12);
    EXPECT_EQ(p.UnitPrice, 435);

    // A file that gives no PLU line is no update to send.
    dir.write(QStringLiteral("empty.csv"), "");
    QString error;
    EXPECT_TRUE(MakeUpdateFile(QStringLiteral("empty.csv"), dir.path(), import, &error).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("updatefile.txm"))));

    // A line whose LF code is no number stops the conversion: nothing to send, and the run is
    // told the file and the line.
    dir.write(QStringLiteral("bad.csv"), "Apples,12,4.35\r\nPears,thirteen,2.10\r\nPlums,14,1\r\n");
    error.clear();
    EXPECT_TRUE(MakeUpdateFile(QStringLiteral("bad.csv"), dir.path(), import, &error).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("updatefile.txm"))));
    EXPECT_TRUE(error.startsWith(QStringLiteral("bad.csv: line 2: "))) << error.toStdString();
}
