// The rebate map and other makers' PLU lines.
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/plu_csv_file.h"
#include "core/rebate_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk;
using testsupport::TempFolder;

// A.REB lists code 1001 twice, so the map keeps one entry per code with the later value (5
// replaces 3), holds two items, and saves them as tab-separated CRLF lines.
TEST(RebateMap, LaterLinesWinAndSavedMapsLoadBackInBothReadings)
{
    TempFolder dir;
    dir.write("A.REB", "1001\t3\r\n2002\t7\r\n1001\t5\r\n");
    // Both readings must agree on a well-formed file, so the same checks run once for each.
    for (auto reading : {TRebatefile::Reading::Strict, TRebatefile::Reading::Lenient}) {
        TRebatefile map;
        ASSERT_TRUE(map.LoadFromFile(dir.file("A.REB"), reading));
        EXPECT_EQ(map.items().size(), 2);
        EXPECT_EQ(map.GetRebateId(1001), 5);
        // A code that is not in the map reads as rebate 0.
        EXPECT_EQ(map.GetRebateId(4711), 0);
        ASSERT_TRUE(map.SaveToFile(dir.file("B.REB")));
        EXPECT_EQ(dir.read("B.REB"), QByteArray("1001\t5\r\n2002\t7\r\n"));
        // A missing file counts as a successful load of nothing, and it empties the map that the
        // earlier load filled.
        EXPECT_TRUE(map.LoadFromFile(dir.file("missing.REB"), reading));
        EXPECT_TRUE(map.items().isEmpty());
    }
}

TEST(RebateMap, ABadLineStopsTheStrictReadingAndCountsAsZeroInLenient)
{
    TempFolder dir;
    dir.write("C.REB", "1\t2\r\nwords only\r\n\r\n3\tx\r\n4\t9\r\n");
    TRebatefile strict;
    QList<LineError> errors;
    QString error;
    EXPECT_FALSE(strict.LoadFromFile(dir.file("C.REB"), TRebatefile::Reading::Strict, &errors, &error));
    EXPECT_EQ(strict.items().size(), 1);   // the entries before the bad line stay
    EXPECT_EQ(strict.GetRebateId(1), 2);
    EXPECT_EQ(strict.GetRebateId(4), 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 2);
    // The message starts with the file path and the 1-based line number, so a user can find the
    // bad line.
    EXPECT_TRUE(error.startsWith(dir.file("C.REB") + QStringLiteral(": line 2: "))) << error.toStdString();
    // Each input fails the strict reading for a different reason: an empty line between good ones,
    // a value that is not a number, and a line with no tab at all.
    for (const QByteArray &bad : {QByteArray("1\t2\r\n\r\n4\t9\r\n"), QByteArray("1\t2\r\n3\tx\r\n"), QByteArray("7\r\n")}) {
        dir.write("D.REB", bad);
        EXPECT_FALSE(strict.LoadFromFile(dir.file("D.REB"), TRebatefile::Reading::Strict)) << bad.constData();
    }

    // The lenient reading takes every line and adds no fifth entry. Each unreadable part becomes
    // 0, so "words only" gives code 0 and "3\tx" gives code 3 with rebate 0.
    TRebatefile lenient;
    ASSERT_TRUE(lenient.LoadFromFile(dir.file("C.REB"), TRebatefile::Reading::Lenient));
    EXPECT_EQ(lenient.items().size(), 4); // LF codes 1, 0, 3, 4
    EXPECT_EQ(lenient.GetRebateId(3), 0);
    EXPECT_EQ(lenient.GetRebateId(0), 0);
}

namespace {

// A scale-link line of 22 fields: LF, code, -, price, -, -, label, shelf, -, -, unit, barcode
// flag, -, name, -, -, -, messages 17..21.
QByteArray scaleLinkLine(const QByteArray &lf, const QByteArray &price, const QByteArray &label = "1",
                         const QByteArray &unit = "0", const QByteArray &flag = "0",
                         const QByteArray &message = "")
{
    // There are 22 fields joined by 21 commas. The message text fills only field 17, the other
    // four message fields stay empty, and the shelf field is always 5.
    return lf + ",C" + lf + ",x," + price + ",,," + label + ",5,,," + unit + "," + flag + ",,Name " + lf
        + ",,,," + message + ",,,,";
}

// The helper loads the single line into the file, parses it as index 0, and checks that success
// matches expectOk. It returns what GetPlu left in info even when parsing fails, so failing cases
// can check that the price stayed 0.
TPLUInfo parse(TPluCsvFile &file, const QByteArray &line, bool expectOk = true)
{
    file.setLines({line});
    TPLUInfo info;
    QString error;
    EXPECT_EQ(file.GetPlu(0, info, &error), expectOk) << line.constData() << " " << error.toStdString();
    return info;
}

} // namespace

// Prices are read as decimal text into whole cents. Trailing zeros are allowed ("1.230" gives
// 123), but a third significant decimal ("1.234") is rejected, and so are an empty field, letters
// and a value beyond the qint32 range.
TEST(ForeignPlu, ScaleLinkLinePricesAreExactDecimalTexts)
{
    TPluCsvFile file;
    struct Case { const char *price; bool ok; qint32 cents; };
    const Case cases[] = {
        {"1.5", true, 150}, {"4.35", true, 435}, {"0.29", true, 29}, {"1.15", true, 115},
        {"1.230", true, 123}, {"12", true, 1200}, {"1.234", false, 0}, {"", false, 0}, {"abc", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case &c : cases) {
        const TPLUInfo info = parse(file, scaleLinkLine("1001", c.price), c.ok);
        EXPECT_EQ(info.Plu.UnitPrice, c.cents) << c.price;
    }
    // 21 fields do not parse; 22 with empty messages give message number 0.
    QByteArray line = scaleLinkLine("7", "1");
    EXPECT_EQ(line.count(','), 21);
    // Cutting off the last comma leaves 21 fields, which must not parse.
    parse(file, line.left(line.lastIndexOf(',')), false);
    const TPLUInfo info = parse(file, line);
    EXPECT_EQ(info.Plu.MessageNo, 0);
    EXPECT_EQ(info.Plu.Code, QByteArray("C7"));
    EXPECT_EQ(info.Plu.Name, QByteArray("Name 7"));
    EXPECT_EQ(info.Plu.ShelfTime, 5);
    EXPECT_EQ(info.Plu.BarcodeType, 7);
    EXPECT_EQ(info.Plu.DeptNo, 21);
}

// The options supply a SYSTEM.CFG with LabelEditor/Label2 = 10, a rebate map where code 55 maps to
// 131, and the all-PLU barcode-type-99 switch.
TEST(ForeignPlu, ScaleLinkFieldsLabelsUnitsRebatesAndBarcodeFlag)
{
    TempFolder dir;
    IniFile cfg(dir.file("SYSTEM.CFG"));
    cfg.writeInteger("LabelEditor", "Label2", 10);
    TRebatefile rebates;
    rebates.SetRebate(55, 131);
    ForeignPluOptions o;
    o.systemCfg = &cfg;
    o.rebates = &rebates;
    o.allPluBarcodeType99 = true;
    TPluCsvFile file(o);

    // The line has label 2, unit 1, flag 1 and a 25-byte message, and code 55 gets its rebate 131
    // from the map.
    const TPLUInfo pcs = parse(file, scaleLinkLine("55", "2", "2", "1", "1", QByteArray(25, 'm')));
    EXPECT_EQ(pcs.Plu.MultiLabel, 0x80);
    EXPECT_EQ(pcs.Plu.WeightUnit, 9);
    EXPECT_EQ(pcs.Plu.DeptNo, 25);
    EXPECT_EQ(pcs.Plu.RebateNo, 131);
    EXPECT_EQ(pcs.MessageLineWidth, 10);
    // With the line width of 10 that matches the Label2 entry, 25 bytes wrap into rows of 10, 10
    // and 5.
    EXPECT_EQ(pcs.Messages.mid(0, 3), (QList<QByteArray>{QByteArray(10, 'm'), QByteArray(10, 'm'), "mmmmm"}));
    EXPECT_EQ(pcs.Plu.MessageNo, 1);
    EXPECT_EQ(pcs.ToPlu().BarcodeType, 0x87);

    // Code 56 is not in the rebate map, so its rebate number is 0, and with flag 0 ToPlu keeps
    // barcode type 7.
    const TPLUInfo kg = parse(file, scaleLinkLine("56", "2", "5"));
    EXPECT_EQ(kg.Plu.MultiLabel, 0x04);
    EXPECT_EQ(kg.Plu.WeightUnit, 4);
    EXPECT_EQ(kg.Plu.DeptNo, 27);
    EXPECT_EQ(kg.Plu.RebateNo, 0);
    EXPECT_EQ(kg.ToPlu().BarcodeType, 7);
    // A label number outside the cases above goes into MultiLabel unchanged.
    EXPECT_EQ(parse(file, scaleLinkLine("57", "2", "9")).Plu.MultiLabel, 9);
}

TEST(ForeignPlu, WrappingKeepsTwoByteCharactersWhole)
{
    // The test relies on the current ANSI codec encoding U+82F9 as two bytes, so six characters
    // make 12 bytes.
    const QByteArray six = AnsiCodec::current().fromUnicode(QString(6, QChar(0x82F9)));
    // At width 5 a third character would split, so each row holds two characters (4 bytes) and
    // there are 3 rows.
    const QList<QByteArray> rows = AddWrappedMessage(six, 5);
    ASSERT_EQ(rows.size(), 3);
    for (const QByteArray &r : rows)
        EXPECT_EQ(r.size(), 4);
    // A character wider than the width still stays whole on a row of its own.
    EXPECT_EQ(AddWrappedMessage(six.left(2), 1), QList<QByteArray>{six.left(2)});
    // "a" plus a two-byte character is 3 bytes, over width 2, so the rows are "a", the character,
    // then "b".
    EXPECT_EQ(AddWrappedMessage("a" + six.left(2) + "b", 2), (QList<QByteArray>{"a", six.left(2), "b"}));
    EXPECT_EQ(AddWrappedMessage("short", 10), QList<QByteArray>{"short"});
}

TEST(ForeignPlu, SaveMessagesKeepsEachMessageAtItsLine)
{
    TempFolder dir;
    dir.write("F.TXT", scaleLinkLine("1", "1", "1", "0", "0", "first") + "\r\nbroken,line\r\n"
                           + scaleLinkLine("3", "1", "1", "0", "0", "third") + "\r\n");
    TPluCsvFile file;
    ASSERT_TRUE(file.LoadFromFile(dir.file("F.TXT")));
    QList<LineError> errors;
    ASSERT_TRUE(file.SaveMessages(dir.file("F.MSG"), &errors));
    QList<QByteArray> lines;
    ASSERT_TRUE(files::readAnsiLines(dir.file("F.MSG"), lines));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], QByteArray("first"));
    EXPECT_EQ(lines.mid(8, 8), QList<QByteArray>(8));
    EXPECT_EQ(lines[16], QByteArray("third"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_FALSE(file.LoadFromFile(dir.file("missing.TXT")));
}

// One TPLUInfo is reused across calls, so each check also shows that nothing stays behind from the
// previous line.
TEST(ForeignPlu, PluManagerFormatsAndNoCarryOverBetweenLines)
{
    ForeignPluOptions o;
    o.scaleLink = false;

    o.format = 0;
    TPluCsvFile f0(o);
    f0.setLines({"123,Apples,4.35,7,1,x,Fresh", "124,Pears,,7,3,x,"});
    TPLUInfo info;
    ASSERT_TRUE(f0.GetPlu(0, info));
    EXPECT_EQ(info.Plu.UnitPrice, 435);
    EXPECT_EQ(info.Plu.WeightUnit, 9);
    EXPECT_EQ(info.Plu.MultiLabel, 0x80);
    EXPECT_EQ(info.Plu.Code, QByteArray("123"));
    EXPECT_EQ(info.Plu.DeptNo, 28);
    EXPECT_EQ(info.Plu.MessageNo, 1);
    ASSERT_TRUE(f0.GetPlu(1, info));
    EXPECT_EQ(info.Plu.WeightUnit, 4); // an unknown flag does not keep the previous line's unit
    EXPECT_EQ(info.Plu.MultiLabel, 3);
    EXPECT_EQ(info.Plu.MessageNo, 0);

    o.format = 2;
    TPluCsvFile f2(o);
    // In format 2 the code is taken from field 5, "12.5" becomes 1250 cents, and the last field
    // chooses the unit: 1 gives 9 and 7 gives 4.
    f2.setLines({"77,Beef,12.5,4,A77,x,1", "78,Veal,1,4,A78,x,7"});
    ASSERT_TRUE(f2.GetPlu(0, info));
    EXPECT_EQ(info.Plu.Code, QByteArray("A77"));
    EXPECT_EQ(info.Plu.UnitPrice, 1250);
    EXPECT_EQ(info.Plu.BarcodeType, 94);
    EXPECT_EQ(info.Plu.WeightUnit, 9);
    ASSERT_TRUE(f2.GetPlu(1, info));
    EXPECT_EQ(info.Plu.WeightUnit, 4);

    o.format = 3;
    TPluCsvFile f3(o);
    // ABC123456 comes out as code 123456, and the name loses its trailing semicolon.
    f3.setLines({"9,ABC123456,x,0.99,x,x,x,3,x,x,0,x,x,Fish;"});
    ASSERT_TRUE(f3.GetPlu(0, info));
    EXPECT_EQ(info.Plu.Code, QByteArray("123456"));
    EXPECT_EQ(info.Plu.Name, QByteArray("Fish"));
    EXPECT_EQ(info.Plu.UnitPrice, 99);
    EXPECT_EQ(info.Plu.BarcodeType, 100);
    EXPECT_EQ(info.Plu.DeptNo, 2);

    o.format = 4;
    TPluCsvFile f4(o);
    f4.setLines({"LF,Price,Message,Name", "31,250,Keep cold,Milk"});
    QString error;
    EXPECT_FALSE(f4.GetPlu(0, info, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(f2.GetPlu(0, info));   // a PCS(g) line first: its unit is not kept
    ASSERT_TRUE(f4.GetPlu(1, info));
    EXPECT_EQ(info.Plu.UnitPrice, 250);
    EXPECT_EQ(info.Plu.WeightUnit, 0); // the file names no unit: unit 0 (50g) on every line
    EXPECT_EQ(info.Plu.MessageNo, 1);
    EXPECT_EQ(info.Messages.size(), 8);

    o.format = 1;
    TPluCsvFile f1(o);
    // A 25-byte message in field 17 is kept whole as Messages[0].
    f1.setLines({scaleLinkLine("5", "1", "2", "0", "0", QByteArray(25, 'm'))});
    ASSERT_TRUE(f1.GetPlu(0, info));
    EXPECT_EQ(info.Messages.size(), 8); // one line a field, no wrapping
    EXPECT_EQ(info.Messages[0].size(), 25);
}
