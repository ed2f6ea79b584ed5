// Small shared routines, weight units and Persian dates.
#include "core/base/rtl.h"
#include "core/persian_date.h"
#include "core/routines.h"
#include "core/weight_units.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using namespace tmk;

TEST(Routines, IntegerArithmetic)
{
    // CeilDiv rounds up (513/256 gives 3), and gives 0 for a zero or negative numerator and for a
    // zero divisor.
    struct { qint64 a, b, ceil; } cases[] = {{512, 256, 2}, {513, 256, 3}, {0, 256, 0}, {-5, 256, 0}, {1, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(CeilDiv(c.a, c.b), c.ceil) << c.a << "/" << c.b;
    EXPECT_EQ(PowerInt(10, 3), 1000);
    EXPECT_EQ(PowerInt(7, 0), 1);
    // With a negative exponent PowerInt keeps the integer part of the result: 2^-1 gives 0, while
    // (-1)^-3 gives -1.
    EXPECT_EQ(PowerInt(2, -1), 0);
    EXPECT_EQ(PowerInt(-1, -3), -1);
    EXPECT_EQ(PowerInt(0, -2), 0); // no division by zero
    EXPECT_DOUBLE_EQ(PowerFloat(2, -2), 0.25);
    EXPECT_DOUBLE_EQ(PowerFloat(1.5, 0), 1);
}

TEST(Routines, TruncationAndRoundingOfMoney)
{
    EXPECT_EQ(SafeTrunc(0), 0);
    // A value within a tiny distance below the next integer is taken as that integer, but 2.99
    // still truncates to 2; negative values behave the same way.
    EXPECT_EQ(SafeTrunc(2.9999999999), 3);
    EXPECT_EQ(SafeTrunc(2.99), 2);
    EXPECT_EQ(SafeTrunc(-2.9999999999), -3);
    EXPECT_EQ(SafeTrunc(0.29 * 100), 29); // 28.999999999999996 in binary
    // RoundDecimals rounds halves away from zero even where the binary form of 1.005 lies just
    // below the half, and 0.04 at one decimal gives 0.
    EXPECT_DOUBLE_EQ(RoundDecimals(2, 1.005), 1.01);
    EXPECT_DOUBLE_EQ(RoundDecimals(2, -1.005), -1.01);
    EXPECT_DOUBLE_EQ(RoundDecimals(0, 2.5), 3);
    EXPECT_DOUBLE_EQ(RoundDecimals(1, 0.04), 0.0);
}

TEST(Routines, TextsSplitTrimAndPad)
{
    // Empty fields are kept, a trailing separator adds an empty last item, empty text gives one
    // empty item, separators may be several characters long, and an empty separator returns the
    // whole text.
    struct { const char *text, *sep; QList<AnsiString> items; } cases[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
        {"a,b", "", {"a,b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitString(c.text, c.sep), c.items) << c.text;
    EXPECT_EQ(SplitStringWide(QStringLiteral("名\t价\t"), QStringLiteral("\t")), (QStringList{"名", "价", ""}));

    EXPECT_EQ(TrimLeftChar(QStringLiteral("000120"), u'0'), QStringLiteral("120"));
    EXPECT_EQ(TrimRightChar(AnsiString("12  "), ' '), AnsiString("12"));
    EXPECT_EQ(TrimLeftChar(AnsiString("xxx"), 'x'), AnsiString());
    // The buffer holds an embedded NUL. The in-place trims work only up to it and shift the text
    // left, so "zz" never takes part.
    char buf[] = "  ab  \0zz";
    StrTrimLeftChar(buf, ' ');
    EXPECT_STREQ(buf, "ab  ");
    StrTrimRightChar(buf, ' ');
    EXPECT_STREQ(buf, "ab");

    EXPECT_EQ(PadSpaces(QStringLiteral("ab"), 4, true), QStringLiteral("  ab"));
    EXPECT_EQ(PadSpaces(QStringLiteral("ab"), 4, false), QStringLiteral("ab  "));
    // Padding never cuts text that is longer than the width.
    EXPECT_EQ(PadSpaces(QStringLiteral("abcdef"), 4, true), QStringLiteral("abcdef"));
    EXPECT_EQ(PadLeftChar(QStringLiteral("7"), 3, u'0'), QStringLiteral("007"));
    // A leading space and a value outside the 32-bit range are still accepted as an integer.
    EXPECT_TRUE(IsInteger(QStringLiteral(" -9000000000")));
    EXPECT_FALSE(IsInteger(QStringLiteral("12a")));
    EXPECT_EQ(ChooseVariant(true, QStringLiteral("cn"), QStringLiteral("en")), QStringLiteral("cn"));
}

TEST(Routines, FilesOfTheProgramFolder)
{
    testsupport::TempFolder dir;
    // Without a DB folder there is no reminder, and an empty file also reads as an empty string.
    EXPECT_EQ(ReadCalibrationRemind(dir.path()), QString()); // no DB folder
    ASSERT_TRUE(WriteCalibrationRemind(dir.path(), QStringLiteral("2027-01-31")));
    EXPECT_EQ(dir.read(QStringLiteral("DB/CalibtrationRemind.dat")), QByteArray("2027-01-31\r\n"));
    EXPECT_EQ(ReadCalibrationRemind(dir.path()), QStringLiteral("2027-01-31"));
    dir.write(QStringLiteral("DB/CalibtrationRemind.dat"), "");
    EXPECT_EQ(ReadCalibrationRemind(dir.path()), QString());

    dir.write(QStringLiteral("Sales.TXT"), "x");
    EXPECT_FALSE(FileModifiedTime(dir.file(QStringLiteral("none.txt"))).isValid());
    // File names match without regard to case, and wildcards match any file of the pattern.
    EXPECT_TRUE(FileModifiedTime(dir.file(QStringLiteral("sales.txt"))).isValid());
    EXPECT_TRUE(FileModifiedTime(dir.file(QStringLiteral("*.txt"))).isValid());
    EXPECT_FALSE(FileModifiedTime(dir.file(QStringLiteral("*.log"))).isValid());

    // The lower-case file name and the [default] key "use message2=1" are enough to switch message
    // 2 on.
    dir.write(QStringLiteral("system.cfg"), "[default]\nuse message2=1\n");
    EXPECT_TRUE(IsUseMessage2(dir.path()));
}

TEST(Routines, ObjectListsFindByLfCodeAndFreeTheirObjects)
{
    TObjectList list;
    // The search compares LfCode only, never the list text; the first match wins and entries
    // without an object are skipped.
    EXPECT_EQ(FindObjectByText(list, QStringLiteral("1")), nullptr);
    auto add = [&](const char *lf, const char *name) {
        auto o = std::make_unique<TObjValue>();
        o->LfCode = QString::fromLatin1(lf);
        o->PluName = QString::fromLatin1(name);
        list.push_back({QString::fromLatin1(name), std::move(o)});
    };
    add("12", "Apples");
    add("7", "Pears");
    add("12", "Second twelve");
    list.push_back({QStringLiteral("no object"), nullptr});
    ASSERT_NE(FindObjectByText(list, QStringLiteral("12")), nullptr);
    EXPECT_EQ(FindObjectByText(list, QStringLiteral("12"))->PluName, QStringLiteral("Apples")); // the first match
    EXPECT_EQ(FindObjectByText(list, QStringLiteral("7"))->PluName, QStringLiteral("Pears"));
    EXPECT_EQ(FindObjectByText(list, QStringLiteral("07")), nullptr); // texts compare exactly
    EXPECT_EQ(FindObjectByText(list, QStringLiteral("Apples")), nullptr);
    ClearObjectList(list);
    EXPECT_TRUE(list.empty());
}

TEST(WeightUnits, NamesFormatsAndDivisors)
{
    // Units 13 and -1 fall back to the kg name, format and divisor.
    struct { int unit; const char *name, *format; int divisor; } cases[] = {
        {0, "50g", "%6.0f", 1},     {4, "kg", "%6.3f", 1000},   {5, "oz", "%6.1f", 10},
        {6, "lb", "%6.3f", 1000},   {9, "pcs(g)", "%6.0f", 1},  {11, "pcs(oz)", "%6.1f", 10},
        {12, "pcs(lb)", "%6.3f", 1000}, {13, "kg", "%6.3f", 1000}, {-1, "kg", "%6.3f", 1000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(weightUnitName(c.unit), QLatin1String(c.name)) << c.unit;
        EXPECT_EQ(weightUnitFormat(c.unit), QLatin1String(c.format)) << c.unit;
        EXPECT_EQ(weightUnitDivisor(c.unit), c.divisor) << c.unit;
    }
    // The separator is set first so that the expected texts use a dot.
    rtl::setDecimalSeparator(u'.');
    // 2.5 rounds up to 3 rather than to the even 2.
    EXPECT_EQ(formatWeight(2.5, 1), QStringLiteral("     3"));
    EXPECT_EQ(formatWeight(1.25, 4), QStringLiteral(" 1.250"));
    // 0.25 in ounces, with one decimal, gives 0.3.
    EXPECT_EQ(formatWeight(0.25, 5), QStringLiteral("   0.3"));
    EXPECT_EQ(moneyFormat(0), QStringLiteral("%7.0f"));
    EXPECT_EQ(moneyFormat(2), QStringLiteral("%8.2f"));
    EXPECT_EQ(formatMoney(12.345, 2), QStringLiteral("   12.35"));
    EXPECT_EQ(formatMoney(7, 3), QStringLiteral("   7.000"));
}

TEST(PersianDates, ConvertBothWays)
{
    // Persian year 1403 starts on 20 March 2024 and year 1404 on 21 March 2025.
    EXPECT_EQ(toPersianDate(QDate(2024, 3, 20)), (PersianDate{1403, 1, 1}));
    EXPECT_EQ(toPersianDate(QDate(2025, 3, 21)), (PersianDate{1404, 1, 1}));
    EXPECT_EQ(formatPersianDate(QDate(2026, 12, 14)), QStringLiteral("1405/09/23"));
    EXPECT_EQ(fromPersianDate(1405, 9, 23), QDate(2026, 12, 14));
    // Month 13 gives an invalid date, and an invalid QDate gives an invalid Persian date and empty
    // text.
    EXPECT_FALSE(fromPersianDate(1404, 13, 1).isValid());
    EXPECT_FALSE(toPersianDate(QDate()).isValid());
    EXPECT_EQ(formatPersianDate(QDate()), QString());
}
