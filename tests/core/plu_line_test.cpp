// Reading and writing PLU text lines in every layout.
#include "core/base/rtl.h"
#include "core/config.h"
#include "core/plu_line.h"
#include "core/weight_units.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk;

namespace {

const PluLineOptions ScaleLink{};
const PluLineOptions Manager{PluLineVariant::PluManager, true, false, false};

TPlu parse(const QByteArray &line, const PluLineOptions &o = ScaleLink)
{
    TPlu p;
    QString error;
    EXPECT_TRUE(ParsePluLine(line, o, p, &error)) << error.toStdString();
    return p;
}

} // namespace

TEST(PluLine, CanonicalLinesRoundTripByteForByte)
{
    const QByteArray lines[] = {
        "5\tApples\t123\t000123\t7\t1234\t4\t1\t 0.010\t3\t0\t 0.000\t0\t2\t0\t0\t0\t-1\t0",
        "0\t\t0\t\t0\t0\t0\t0\t     0\t0\t0\t     0\t0\t0\t0\t0\t0\t0\t0",
        "224\tPork, lean\t999999\t12\t99\t999999\tc\t99\t12.345\t-9999\t5\t 1.500\t20\t197\t255\t-5\t255\t127\t15",
        "1\tCheese\t7\t\t0\t100\t5\t0\t   2.5\t0\t1\t  12.0\t0\t0\t0\t0\t64\t-128\t0",
        "2\tRice\t8\t\t0\t100\t1\t0\t   250\t0\t1\t  1000\t0\t0\t0\t0\t64\t0\t0",
    };
    for (const QByteArray &line : lines)
        EXPECT_EQ(FormatPluLine(parse(line), ScaleLink), line);

    const QByteArray managerLine =
        "5\tApples\t123\t000123\t7\t1234\t4\t1\t 0.010\t3\t0\t 0.000\t0\t2\t255\t0\t0\t200\t0\t2024-05-01\t17\t30\t1\t12.5";
    EXPECT_EQ(FormatPluLine(parse(managerLine, Manager), Manager), managerLine);

    // The weight unit in hexadecimal: the scale-link program writes units 10..12 in lower case,
    // the PLU manager in upper case, in its TAB and fixed-column lines; both read either.
    const PluLineOptions oldManager{PluLineVariant::PluManager, false, false, true};
    for (const char *unit : {"a", "B", "c"}) {
        const QByteArray line = "1\tCheese\t7\t\t0\t100\t" + QByteArray(unit) + "\t0\t  2.50\t0\t1\t 12.00\t0\t0\t0\t0\t64\t0\t0";
        const TPlu p = parse(line);
        EXPECT_EQ(FormatPluLine(p, ScaleLink).split('\t').at(6), QByteArray(unit).toLower()) << unit;
        EXPECT_EQ(FormatPluLine(p, Manager).split('\t').at(6), QByteArray(unit).toUpper()) << unit;
        const QByteArray fixed = FormatPluLine(p, oldManager);
        EXPECT_EQ(fixed.mid(4 + 37 + 7 + 11 + 3 + 9, 2), " " + QByteArray(unit).toUpper()) << fixed.toStdString();
        EXPECT_EQ(parse(FormatPluLine(p, Manager), Manager).WeightUnit, p.WeightUnit);
    }
}

TEST(PluLine, FieldsAreReadByThePlatformRules)
{
    const TPlu a = parse("5\tApples\t123\t000123\t7\t1234\t4\t1\t 0.010\t3\t0\t0\t0\t2\t0\t0\t0\t-1\t0");
    EXPECT_EQ(a.HotKey, 5);
    EXPECT_EQ(a.Name, QByteArray("Apples"));
    EXPECT_EQ(a.Code, QByteArray("000123")); // a TAB line keeps the leading zeros
    EXPECT_EQ(a.UnitPrice, 1234);
    EXPECT_DOUBLE_EQ(a.Tare, 0.01);
    EXPECT_EQ(a.MessageNo, 2);
    EXPECT_EQ(a.RebateNo, 0xFF);

    // Field 6 is hexadecimal: "c" is 12 and "12" is 18; "ffffffff" is -1 (update sheets).
    EXPECT_EQ(parse("0\tx\t1\t\t0\t0\tc").WeightUnit, 12);
    EXPECT_EQ(parse("0\tx\t1\t\t0\t0\t12").WeightUnit, 18);
    EXPECT_EQ(parse("0\tx\t1\t\t0\t0\tffffffff").WeightUnit, -1);
    // Not a number, blanks after a number, "$" hexadecimal, low 8 bits of the byte fields.
    const TPlu b = parse("x\tName\t12 \t\t$1F\t\t4\t\tabc\t\t\t\t\t\t-1\t\t300\t");
    EXPECT_EQ(b.HotKey, 0);
    EXPECT_EQ(b.LfCode, 0);
    EXPECT_EQ(b.BarcodeType, 31);
    EXPECT_EQ(b.Tare, 0.0);
    EXPECT_EQ(b.Message2No, 0xFF);
    EXPECT_EQ(b.MultiLabel, 300 & 0xFF);

    // The splitting: TAB wins over comma; comma when there is no TAB; an empty line is zero.
    EXPECT_EQ(parse("1,Beef,42,7").LfCode, 42);
    EXPECT_EQ(parse("1\tBeef, minced\t42").Name, QByteArray("Beef, minced"));
    EXPECT_EQ(parse(""), TPlu());
}

TEST(PluLine, FixedColumnsStripTheCodesLeadingZeros)
{
    // Field 0 at character 1, field 1 at 6, field 2 at 43, field 3 at 50 ...
    QByteArray line = "   5 " + QByteArray("Lamb").leftJustified(36) + " " + QByteArray("   321") + " "
        + QByteArray("0000004711") + " " + " 7" + " " + "    1234" + " " + "4";
    const TPlu p = parse(line);
    EXPECT_EQ(p.HotKey, 5);
    EXPECT_EQ(p.Name, QByteArray("Lamb"));
    EXPECT_EQ(p.LfCode, 321);
    EXPECT_EQ(p.Code, QByteArray("4711"));
    EXPECT_EQ(p.BarcodeType, 7);
    EXPECT_EQ(p.UnitPrice, 1234);
    EXPECT_EQ(p.WeightUnit, 4);
}

TEST(PluLine, SwitchedFieldsNeedTheirSwitchAndEnoughFields)
{
    const QByteArray base = "1\tA\t2\t\t0\t0\t4\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0";
    const PluLineOptions on{PluLineVariant::ScaleLink, true, true, false};
    EXPECT_EQ(parse(base, on), parse(base + "\t", on));            // 19 fields read like 20
    const TPlu full = parse(base + "\t\t\t365\t\t12.5", on);
    EXPECT_EQ(full.RecommendDays, 365);
    EXPECT_DOUBLE_EQ(full.IcePercent, 12.5);
    const TPlu off = parse(base + "\t\t\t365\t\t12.5", ScaleLink);
    EXPECT_EQ(off.RecommendDays, 0);
    EXPECT_EQ(off.IcePercent, 0.0);
    EXPECT_EQ(parse(base + "\t\t\t  ", on).RecommendDays, 0);    // blank is 0

    // Field 21 is strict: a word there refuses the line and leaves the record zero.
    TPlu p;
    p.LfCode = 99;
    QString error;
    EXPECT_FALSE(ParsePluLine(base + "\t\t\tsoon", on, p, &error));
    EXPECT_EQ(p, TPlu());
    EXPECT_TRUE(error.contains("21"));
    // The PLU manager reads 20 and 22 strictly too, and field 23 without a switch.
    EXPECT_FALSE(ParsePluLine(base + "\t\tx", Manager, p, &error));
    EXPECT_FALSE(ParsePluLine(base + "\t\t\t\tx", Manager, p, &error));
    EXPECT_DOUBLE_EQ(parse(base + "\t\t\t\t\t7.5", Manager).IcePercent, 7.5);
}

TEST(PluLine, RebateIsSignedForTheScaleLinkAndUnsignedForThePluManager)
{
    TPlu p;
    p.RebateNo = 200;
    p.WeightUnit = 4;
    const QByteArray tmk = FormatPluLine(p, ScaleLink);
    const QByteArray mgr = FormatPluLine(p, Manager);
    EXPECT_EQ(tmk.split('\t')[17], QByteArray("-56"));
    EXPECT_EQ(mgr.split('\t')[17], QByteArray("200"));
    EXPECT_EQ(parse(tmk).RebateNo, 200);
    EXPECT_EQ(parse(mgr, Manager).RebateNo, 200);
    EXPECT_EQ(mgr.split('\t').size(), 24);
}

TEST(PluLine, WriterNeverBreaksTheLineLayout)
{
    TPlu p;
    p.Name = "Bad\tname\r\nhere";
    p.WeightUnit = 18; // out of the table: kg format, no crash
    p.Tare = 1.5;
    const QByteArray line = FormatPluLine(p, ScaleLink);
    EXPECT_EQ(line.count('\t'), 18);
    EXPECT_FALSE(line.contains('\n'));
    const TPlu back = parse(line);
    EXPECT_EQ(back.Name, QByteArray("Bad name  here"));
    EXPECT_EQ(back.WeightUnit, 18);
    EXPECT_EQ(line.split('\t')[8], QByteArray(" 1.500"));
}

TEST(PluLine, NamesAreCutOnCharacterBoundaries)
{
    // One ASCII character and 18 two-byte characters: 37 bytes, cut to 35 rather than 36.
    const QByteArray name = "a" + AnsiCodec::current().fromUnicode(QString(18, QChar(0x82F9)));
    ASSERT_EQ(name.size(), 37);
    EXPECT_EQ(parse("1\t" + name + "\t2").Name, name.left(35));
    EXPECT_EQ(parse("1\t\t2\t12345678901234").Code, QByteArray("1234567890"));
}

TEST(PluLine, DecimalSeparatorIsTheConfiguredOne)
{
    rtl::setDecimalSeparator(u',');
    TPlu p;
    p.WeightUnit = 4;
    p.Tare = 0.25;
    const QByteArray line = FormatPluLine(p, ScaleLink);
    EXPECT_EQ(line.split('\t')[8], QByteArray(" 0,250"));
    EXPECT_DOUBLE_EQ(parse(line).Tare, 0.25);
    rtl::setDecimalSeparator(u'.');
}

TEST(PluLine, OldFixedWidthLayoutReadsBackAndFlagsOverlongValues)
{
    const PluLineOptions old{PluLineVariant::PluManager, false, false, true};
    TPlu p;
    p.HotKey = 12;
    p.Name = "Trout";
    p.LfCode = 4711;
    p.Code = "0815";
    p.BarcodeType = 7;
    p.UnitPrice = 1299;
    p.WeightUnit = 10;
    p.DeptNo = 3;
    p.Tare = 0.05;
    p.ShelfTime = 5;
    p.PackageType = 1;
    p.FixedWeight = 1.25;
    p.Tolerance = 2;
    p.MessageNo = 4;
    p.Message2No = 1;
    p.AccountTotal = 123456;
    p.MultiLabel = 64;
    p.RebateNo = 200;
    bool fits = false;
    const QByteArray line = FormatPluLine(p, old, &fits);
    EXPECT_TRUE(fits);
    EXPECT_EQ(line.size(), 4 + 37 + 7 + 11 + 3 + 9 + 2 + 3 + 7 + 4 + 2 + 7 + 3 + 4 + 4 + 11 + 4 + 4);
    TPlu back = parse(line, Manager);
    TPlu expected = p;
    expected.Code = "815"; // the fixed-column reader drops the code's leading zeros
    EXPECT_EQ(back, expected);

    p.ShelfTime = -9999; // five characters in a column read three wide
    FormatPluLine(p, old, &fits);
    EXPECT_FALSE(fits);
}

TEST(PluLine, WeightFormatAgreesWithTheGeneralFormatter)
{
    // The line writer formats weights on its own fast path; it must give the general
    // formatter's text for every value, ties and the sign of a rounded-away value included.
    QList<double> values = {0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.0005, 0.0015, -0.0004, 2.675, 1.005, 0.05,
                            0.25, 0.35, 12.345, 999999.9995, 1e9, -1e12, 123456789.0125, 1e-300};
    quint64 seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13; seed ^= seed >> 7; seed ^= seed << 17;
        const double scale[] = {1, 10, 1000, 1e6};
        values.append((double(seed % 2000001) - 1000000) / 1000.0 / scale[i % 4] + (i % 3) * 0.0005);
    }
    for (int unit : {1, 4, 5}) {
        for (double v : values) {
            const QByteArray expected = rtl::formatFixed(v, 6, weightUnit(unit).decimals).toLatin1();
            ASSERT_EQ(formatWeightValue(v, unit), expected) << v << " unit " << unit;
        }
    }
}

TEST(PluLine, OptionsComeFromEachProgramsSettings)
{
    testsupport::TempFolder dir;
    dir.write("SYSTEM.CFG", "[Function]\r\nisShowIce=1\r\nisShowRecomdays=1\r\n[Default]\r\nOldPluStruct=1\r\n");
    const PluLineOptions tmk = pluLineOptionsFrom(TConfig(dir.path()));
    EXPECT_EQ(tmk.variant, PluLineVariant::ScaleLink);
    EXPECT_TRUE(tmk.showIce);
    EXPECT_TRUE(tmk.showRecommendDays);
    EXPECT_FALSE(tmk.oldPluStruct);
    const PluLineOptions mgr = pluLineOptionsFrom(TConfig(dir.path(), TConfig::Variant::PluManager));
    EXPECT_EQ(mgr.variant, PluLineVariant::PluManager);
    EXPECT_TRUE(mgr.oldPluStruct);
}
