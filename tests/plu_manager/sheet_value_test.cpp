// The PLU sheet value: record mapping both ways, defaults, unit conversion, and the cell check.
#include "test_support.h"
#include "plu_manager/cell_validation.h"
#include "plu_manager/sheet_value.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/transfer_runs.h"
#include "core/base/ansi_codec.h"
#include "core/base/rtl.h"

#include <gtest/gtest.h>
#include <limits>

using namespace itemdesk;
using tmk::TPlu;

namespace {
// Baseline record with every field shown here set, copied and changed by the later tests; the
// round trip compares whole records with ==, so each field set here must come back from the cells
// unchanged.
TPlu samplePlu()
{
    TPlu p;
    p.HotKey = 12;
    p.Name = "Apples";
    p.LfCode = 123456;
    p.Code = "4000123";
    p.BarcodeType = 7;
    // With 2 price decimals 1250 is shown as "12.50": the integer is the price times 10 to the
    // power of the price decimals.
    p.UnitPrice = 1250;
    p.WeightUnit = 4;
    p.PcsType = 3;
    p.DeptNo = 21;
    // Tare is shown with three decimals ("0.150") even when the price has two, so the weight
    // columns do not follow priceDecimals.
    p.Tare = 0.15;
    p.ShelfTime = -30;
    p.PackageType = 2;
    p.FixedWeight = 1.5;
    p.Tolerance = 5;
    p.MessageNo = 77;
    p.Message2No = 9;
    p.MultiLabel = 64;
    p.RebateNo = 130;
    // 99900 at 2 price decimals is 999.00; the expected cell text "  999.00" shows the total keeps
    // its leading blanks.
    p.AccountTotal = 99900;
    p.DateText = "2024-05-01";
    p.ExtraValue = 1;
    p.RecommendDays = 40;
    p.NutritionFlag = 1;
    p.IcePercent = 12.5;
    return p;
}
} // namespace

// Each of 0 to 3 price decimals is tried, so a column that rescales money or weights by the
// decimals must invert exactly at every setting.
TEST(SheetValue, RoundTripOfEveryColumnForEachPriceDecimals)
{
    for (int d = 0; d <= 3; ++d) {
        SheetRules rules;
        rules.priceDecimals = d;
        // Turned on so the recommend-days column is written and read back too; with it off that
        // field would not take part in the comparison.
        rules.showRecommendDays = true;
        PluSheet sheet(rules);
        const TPlu p = samplePlu();
        // The false flag reads the hotkey column as itself; with true, the next test shows the
        // hotkey taken from the LF code instead.
        sheet.PluToGridRow(p, 5);
        const auto back = sheet.GridRowToPlu(5, false);
        ASSERT_TRUE(back.has_value()) << d;
        EXPECT_EQ(*back, p) << "decimals " << d;
    }
}

TEST(SheetValue, CellTextsAndKeepRules)
{
    SheetRules rules;
    rules.priceDecimals = 2;
    PluSheet sheet(rules);
    sheet.PluToGridRow(samplePlu(), 1);
    EXPECT_EQ(sheet.cell(ColPrice, 1), QStringLiteral("12.50"));
    EXPECT_EQ(sheet.cell(ColTare, 1), QStringLiteral("0.150"));
    EXPECT_EQ(sheet.cell(ColTotal, 1), QStringLiteral("  999.00"));   // leading blanks kept
    EXPECT_EQ(sheet.cell(ColPackage, 1), QStringLiteral("Fixed Price"));
    EXPECT_EQ(sheet.cell(ColIce, 1), QStringLiteral("12.5"));

    // An update line: -1 fields keep their cells, the always-written ones change.
    TPlu u;
    // Every field set to -1 here marks "keep the cell", so the price and name cells written from
    // samplePlu must survive this second write to row 1.
    u.HotKey = u.LfCode = u.BarcodeType = u.UnitPrice = u.WeightUnit = u.DeptNo = -1;
    u.ShelfTime = u.PackageType = u.Tolerance = u.MessageNo = u.AccountTotal = -1;
    u.Name = u.Code = "-1";
    // These two fields use 0xFF rather than -1 as their keep value; Message2 keeps "9".
    u.Message2No = u.MultiLabel = 0xFF;
    u.Tare = u.FixedWeight = -1;
    // PcsType is always written, so 4 replaces 3. RebateNo and DateText are left at their
    // defaults, and the expected "0" and empty date show those cells are overwritten as well.
    u.PcsType = 4;
    sheet.PluToGridRow(u, 1);
    EXPECT_EQ(sheet.cell(ColPrice, 1), QStringLiteral("12.50"));
    EXPECT_EQ(sheet.cell(ColName, 1), QStringLiteral("Apples"));
    EXPECT_EQ(sheet.cell(ColMessage2, 1), QStringLiteral("9"));
    EXPECT_EQ(sheet.cell(ColPcsType, 1), QStringLiteral("4"));
    EXPECT_EQ(sheet.cell(ColRebate, 1), QStringLiteral("0"));
    EXPECT_EQ(sheet.cell(ColDate, 1), QString());

    // Out-of-range unit and package from an upload do not read outside the tables.
    TPlu bad = samplePlu();
    // Unit 15 and package 7 lie past the name tables; the cells fall back to "Kg" and "Normal"
    // instead of reading past the table end.
    bad.WeightUnit = 15;
    bad.PackageType = 7;
    sheet.PluToGridRow(bad, 2);
    EXPECT_EQ(sheet.cell(ColUnit, 2), QStringLiteral("Kg"));
    EXPECT_EQ(sheet.cell(ColPackage, 2), QStringLiteral("Normal"));
    // "kg" outside the AUSTRALIA edition is unit 4 too, and a price is exact decimal text.
    sheet.setCell(ColUnit, 3, QStringLiteral("kg"));
    sheet.setCell(ColPrice, 3, QStringLiteral("4.35"));
    EXPECT_EQ(sheet.GridRowToPlu(3, false)->WeightUnit, 4);
    // "4.35" at 2 decimals gives exactly 435; a double product 4.35 * 100 is just under 435, so a
    // truncating conversion would give 434.
    EXPECT_EQ(sheet.GridRowToPlu(3, false)->UnitPrice, 435);
    // A hotkey that is no number ends the record with the column named.
    sheet.setCell(ColHotkey, 3, QStringLiteral("x"));
    // GridRowToPlu reports the failing column through this out-parameter and returns no record.
    int col = 0;
    EXPECT_FALSE(sheet.GridRowToPlu(3, false, &col).has_value());
    EXPECT_EQ(col, ColHotkey);
}

TEST(SheetValue, LfAsHotkeyCountAndConversions)
{
    PluSheet sheet;
    sheet.setCell(ColName, 1, QStringLiteral("a"));
    sheet.setCell(ColLfCode, 1, QStringLiteral("17"));
    sheet.setCell(ColName, 2, QStringLiteral("b"));
    sheet.setCell(ColLfCode, 2, QStringLiteral("300"));
    // With the flag set the hotkey comes from the LF code: 17 passes, while 300, above the 224
    // that the hotkey check accepts, gives hotkey 0.
    EXPECT_EQ(sheet.GridRowToPlu(1, true)->HotKey, 17);
    EXPECT_EQ(sheet.GridRowToPlu(2, true)->HotKey, 0);
    sheet.setCell(ColName, 9, QStringLiteral("last"));
    // Row 20000 does not keep the "5": it reads back as "0", and the PLU count stays 9, the last
    // named row, although rows 3 to 8 are empty.
    sheet.setCell(ColPrice, 20000, QStringLiteral("5"));
    sheet.UpdatePluCount();
    EXPECT_EQ(sheet.pluCount(), 9);
    EXPECT_EQ(sheet.cell(ColPrice, 20000), QStringLiteral("0"));
    // FindRowByLfCode returns the 1-based row or 0 when no row has the code.
    EXPECT_EQ(sheet.FindRowByLfCode(300), 2);
    EXPECT_EQ(sheet.FindRowByLfCode(5), 0);

    sheet.setCell(ColTare, 1, QStringLiteral("0.150"));
    sheet.setCell(ColFixedWeight, 1, QStringLiteral("1.000"));
    // Kg to g multiplies by 1000 on row 1 only: 0.150 becomes "150" and 1.000 becomes "1000", with
    // no decimals in grams.
    sheet.ConvertRowWeights(QStringLiteral("Kg"), QStringLiteral("g"), 1);
    EXPECT_EQ(sheet.cell(ColTare, 1), QStringLiteral("150"));
    EXPECT_EQ(sheet.cell(ColFixedWeight, 1), QStringLiteral("1000"));
    // 1 kg is about 35.27 oz, shown with one decimal as "35.3"; 1 kg is 2.2046 lb, shown with
    // three as "2.205".
    EXPECT_EQ(sheet.ConvertWeightText(QStringLiteral("Kg"), QStringLiteral("oz"), QStringLiteral("1")), QStringLiteral("35.3"));
    EXPECT_EQ(sheet.ConvertWeightText(QStringLiteral("Kg"), QStringLiteral("Lb"), QStringLiteral("1")), QStringLiteral("2.205"));
}

// The record reads typed numbers as core's general readers do, whatever their form (plain,
// blanks, signs, hexadecimal, exponents, other separators, too many digits), under both
// decimal separators.
TEST(SheetValue, RecordReadsNumbersAsTheGeneralReaders)
{
    // Edge texts: int32 limits and one past them, hexadecimal in two notations, exponents, both
    // separators, separator without digits on one side, and values on either side of a rounding
    // step.
    const char *const texts[] = {"0", "7", "-7", "+7", " 7", "7 ", "0012", "-0", "2147483647", "2147483648",
                                 "-2147483648", "-2147483649", "123456789012345678", "1234567890123456789", "$1F",
                                 "0x10", "1e3", "", "-", "x", "1.5", "1,5", "-1.25", "1.2.3", ".5", "5.", "-.5",
                                 "0.005", "0,005", "12.345", "12,345", "12.3449", "99.995", "0.0049", "  12.50",
                                 "123456789012.34", "1234567890123456.7", "1.23456789012345678901", "1e-2", "0.1"};
    // The decimal separator is process-wide; it is saved here and put back after the loop so later
    // tests see the one they started with.
    const QChar separator = tmk::rtl::decimalSeparator();
    for (const QChar sep : {QChar(u'.'), QChar(u',')}) {
        tmk::rtl::setDecimalSeparator(sep);
        for (const int decimals : {0, 2, 3}) {
            SheetRules rules;
            rules.priceDecimals = decimals;
            rules.showRecommendDays = true;
            PluSheet sheet(rules);
            for (const char *t : texts) {
                const QString text = QString::fromLatin1(t);
                // One text goes into several columns at once, so a single GridRowToPlu reads it as
                // an integer, a scaled money value and a float together.
                for (const int col : {ColHotkey, ColLfCode, ColPrice, ColTare, ColTotal, ColFlag21})
                    sheet.setCell(col, 1, text);
                sheet.setCell(ColFixedWeight, 1, text);
                sheet.setCell(ColIce, 1, text);
                sheet.setCell(ColDept, 1, text);
                // The strict integer reader decides whether a record exists at all: when it
                // refuses the text, the integer columns fail the row.
                const auto strict = tmk::rtl::tryStrToInt(text);
                int bad = 0;
                const std::optional<TPlu> p = sheet.GridRowToPlu(1, false, &bad);
                const std::string at = std::string(t) + " with " + char(sep.unicode()) + " and " + std::to_string(decimals);
                EXPECT_EQ(readSheetFloat(text), tmk::rtl::tryStrToFloat(text)) << at;
                EXPECT_EQ(readSheetScaled(text, decimals), tmk::rtl::tryParseScaled(text, decimals)) << at;
                // A refused row must name the hotkey column, the failing column the out-parameter
                // is expected to report whatever the text.
                ASSERT_EQ(p.has_value(), strict.has_value()) << at;
                if (!p) {
                    EXPECT_EQ(bad, ColHotkey) << at;
                    continue;
                }
                EXPECT_EQ(p->HotKey, *strict) << at;
                EXPECT_EQ(p->ExtraValue, *strict) << at;
                EXPECT_EQ(p->LfCode, *strict) << at;
                EXPECT_EQ(p->DeptNo, *strict) << at;
                // Weight columns never fail the record: an unreadable text becomes 0, as
                // strToFloatDef with default 0 gives.
                const double weight = tmk::rtl::strToFloatDef(text, 0);
                EXPECT_EQ(p->Tare, weight) << at;
                EXPECT_EQ(p->FixedWeight, weight) << at;
                EXPECT_EQ(p->IcePercent, weight) << at;
            }
            // The money columns: plain and odd texts against the scaled reader.
            for (const char *t : texts) {
                const QString text = QString::fromLatin1(t);
                // The integer columns are set back to "0" so the record always exists and only the
                // two money columns vary.
                sheet.setCell(ColHotkey, 1, QStringLiteral("0"));
                sheet.setCell(ColFlag21, 1, QStringLiteral("0"));
                sheet.setCell(ColPrice, 1, text);
                sheet.setCell(ColTotal, 1, text);
                const std::optional<TPlu> p = sheet.GridRowToPlu(1, false);
                ASSERT_TRUE(p.has_value()) << t;
                const auto v = tmk::rtl::tryParseScaled(text, decimals);
                // The scaled value is clamped into int32 and unreadable text gives 0; "2147483648"
                // at 0 decimals, for example, gives 2147483647.
                const qint32 money = v ? qint32(std::clamp<qint64>(*v, INT32_MIN, INT32_MAX)) : 0;
                EXPECT_EQ(p->UnitPrice, money) << t << " with " << char(sep.unicode()) << " and " << decimals;
                // "-1" is the update line's keep value for the total, so the total is not compared
                // against it.
                if (text.trimmed() != QLatin1String("-1")) {
                    EXPECT_EQ(p->AccountTotal, money) << t << " with " << char(sep.unicode()) << " and " << decimals;
                }
            }
        }
    }
    tmk::rtl::setDecimalSeparator(separator);
}

// A row still held as the record a file gave reads as the same record as its texts do, for
// records of odd values and -1 fields, under every price decimals and both separators.
TEST(SheetValue, RecordRowsReadAsTheirTexts)
{
    // Records for the loaded-row test: the baseline, one with every keep marker, one of extreme
    // values, one per unit, neighbours in different units, and names in GBK bytes.
    QList<TPlu> plus;
    TPlu p = samplePlu();
    plus << p;
    TPlu minus = p;
    minus.HotKey = minus.LfCode = minus.BarcodeType = minus.UnitPrice = minus.WeightUnit = minus.DeptNo = -1;
    minus.ShelfTime = minus.PackageType = minus.Tolerance = minus.MessageNo = minus.AccountTotal = -1;
    minus.Tare = minus.FixedWeight = -1;
    minus.Name = minus.Code = "-1";
    minus.Message2No = minus.MultiLabel = 0xFF;
    plus << minus;
    TPlu odd = p;
    odd.Name = "  padded name\t ";
    odd.Code = "12A4";
    // int32 limits in both money fields, out-of-table unit and package, a tare with more decimals
    // than shown, and recommend days at 4095, the largest the cell check accepts.
    odd.UnitPrice = std::numeric_limits<qint32>::min();
    odd.AccountTotal = std::numeric_limits<qint32>::max();
    odd.WeightUnit = 17;
    odd.PackageType = 9;
    odd.Tare = 0.12345;
    odd.FixedWeight = 123456.789;
    odd.IcePercent = 12.36;
    odd.HotKey = 300;
    odd.DateText = "2024-01-02";
    odd.RecommendDays = 4095;
    odd.ExtraValue = -5;
    odd.NutritionFlag = 3;
    plus << odd;
    // Units 0 to 12 each get a row; tare 0.0049 times n sits near three-decimal rounding steps,
    // and LF codes 0, 100, …, 1200 give the lookups below rows to find.
    for (int unit = 0; unit < 13; ++unit) {
        TPlu u = p;
        u.WeightUnit = unit;
        u.Tare = 0.0049 * (unit + 1);
        u.FixedWeight = 2.5 / (unit + 1);
        // Negative zero must read the same from a record as from its text.
        u.IcePercent = -0.0;
        u.HotKey = 0;
        u.LfCode = unit * 100;
        plus << u;
    }
    // The same weight in units of other formats on rows next to each other, in both orders:
    // each row reads as its own unit's text (1.26 kg, 1.3 oz, 1 g).
    for (const int unit : {4, 5, 4, 1, 4}) {
        TPlu w = p;
        w.WeightUnit = unit;
        w.Tare = w.FixedWeight = 1.26;
        plus << w;
    }
    // Names in GBK: plain, with blanks or an ideographic space (A1A1h) at an end, bytes that
    // do not decode, a lead byte at the end.
    for (const char *name : {"\xB0\xA1 \xA1\xA1", "\xB0\xA1\xB0\xA2 12", "\xCF\xCA\xC6\xB7", " \xB0\xA1",
                             "\xB0\xA1\t", "\xA1\xA1\xB0\xA1", "a\xFF\xFF", "\x80\x80", "\xB0\xA1\xB0"}) {
        // Each name goes into its own record as raw bytes, so the records sheet holds them
        // undecoded while the texts sheet shows them as cell text.
        TPlu chinese = p;
        chinese.Name = name;
        plus << chinese;
    }
    const QChar separator = tmk::rtl::decimalSeparator();
    for (const QChar sep : {QChar(u'.'), QChar(u',')}) {
        tmk::rtl::setDecimalSeparator(sep);
        for (const int decimals : {0, 1, 2, 3}) {
            for (const char *language : {"ENGLISH", "AUSTRALIA"}) {
                SheetRules rules;
                rules.priceDecimals = decimals;
                // Recommend days alternate with the decimals, so both settings meet both
                // separators and both editions.
                rules.showRecommendDays = decimals % 2;
                rules.languageCode = QString::fromLatin1(language);
                // Both sheets load the same records; only texts is turned into cell text, so the
                // comparison tests the record path against the text path.
                PluSheet records(rules), texts(rules);
                records.loadRows(plus);
                texts.loadRows(plus);
                for (int row = 1; row <= plus.size(); ++row) {
                    (void)texts.cell(ColName, row);   // makes the row's texts
                    for (const bool lfAsHotkey : {false, true}) {
                        const auto a = records.GridRowToPlu(row, lfAsHotkey), b = texts.GridRowToPlu(row, lfAsHotkey);
                        ASSERT_TRUE(a && b) << row;
                        EXPECT_TRUE(*a == *b) << "row " << row << " with " << char(sep.unicode()) << ", " << decimals
                                              << " decimals, " << language;
                    }
                }
                // The records written to a file must also match, not only the rows read back one
                // at a time.
                EXPECT_EQ(records.plusForFile(), texts.plusForFile());
                // 123456 is on many rows, so both sheets must return the same duplicate; 7 matches
                // no row. Each lookup uses a new copy of records while texts is searched in place.
                for (const qint64 lf : {qint64(p.LfCode), qint64(-1), qint64(0), qint64(500), qint64(1200), qint64(7)})
                    EXPECT_EQ(PluSheet(records).FindRowByLfCode(lf), texts.FindRowByLfCode(lf)) << lf;
            }
        }
    }
    tmk::rtl::setDecimalSeparator(separator);
    // An update sheet's rows: -1 fields show "-1".
    PluSheet records, texts;
    // The true flag loads an update sheet, where -1 fields show "-1" as the comment above says.
    records.loadRows(plus, true);
    texts.loadRows(plus, true);
    for (int row = 1; row <= plus.size(); ++row)
        (void)texts.cell(ColName, row);
    for (const qint64 lf : {qint64(p.LfCode), qint64(-1), qint64(0), qint64(500)})
        EXPECT_EQ(records.FindRowByLfCode(lf), texts.FindRowByLfCode(lf)) << lf;
    for (int row = 1; row <= plus.size(); ++row)
        EXPECT_TRUE(*records.GridRowToPlu(row, false) == *texts.GridRowToPlu(row, false)) << row;
}

namespace {
// One cell check: the column, the text typed, whether it passes, and what the cell must hold
// afterwards.
struct Case {
    int col;
    const char *text;
    bool ok;
    const char *after;     // the cell after a passing check ("" = unchanged)
    const char *message;   // start of the message, "" = silent
};

// Every case goes into row 5 of the same sheet, so cells set by earlier cases stay in place for
// later ones, and all share one context without a language.
void runCases(PluSheet &sheet, const std::vector<Case> &cases)
{
    ValidationContext ctx;
    for (const Case &c : cases) {
        sheet.setCell(c.col, 5, QString::fromUtf8(c.text));
        const CellCheck k = ValidateCell(sheet, c.col, 5, ctx);
        EXPECT_EQ(k.ok, c.ok) << c.col << " " << c.text;
        // A passing check may rewrite the cell, e.g. "12" becomes "12.00" and "  Pear  " becomes
        // "Pear"; an empty after means no text is compared.
        if (c.ok && *c.after) {
            EXPECT_EQ(sheet.cell(c.col, 5), QString::fromUtf8(c.after)) << c.text;
        }
        // An empty expected message means the refusal must be silent, as for hotkey "0012".
        if (!c.ok && !*c.message) {
            EXPECT_TRUE(k.message.isEmpty()) << c.text << " -> " << k.message.toStdString();
        } else if (!c.ok) {
            EXPECT_TRUE(k.message.startsWith(QString::fromUtf8(c.message))) << c.text << " -> " << k.message.toStdString();
        }
    }
}
} // namespace

TEST(CellValidation, BoundariesOfTheColumns)
{
    SheetRules rules;
    rules.priceDecimals = 2;
    PluSheet sheet(rules);
    // With no language file the messages are the text keys themselves, such as "sHotkeyLimit"; the
    // later tests seed a language to get English text.
    runCases(sheet, {
        {ColHotkey, "224", true, "", ""}, {ColHotkey, "225", false, "", "sHotkeyLimit"},
        {ColHotkey, "", true, "0", ""}, {ColHotkey, "0012", false, "", ""},
        {ColName, "  Pear  ", true, "Pear", ""},
        {ColCode, "0012", true, "12", ""}, {ColCode, "12A", false, "", "sNotValidCode"},
        {ColBarcode, "110", true, "", ""}, {ColBarcode, "111", false, "", "sBarCodeLimitRange"},
        {ColPrice, "999999.99", true, "999999.99", ""}, {ColPrice, "1000000", false, "", "sUnitPriceLimit"},
        {ColPrice, "12", true, "12.00", ""}, {ColPrice, "1x", false, "", "sNotValidUnitPrice"},
        {ColPrice, "-1", false, "", "sUnitPriceLimit"},
        {ColTare, "15.0000000", true, "15.000", ""},
        {ColTare, "15", true, "15.000", ""}, {ColTare, "15.001", false, "", "sWeightLimit"},
        {ColShelfTime, "-30", true, "", ""}, {ColShelfTime, "10000", false, "", "sShelfTimeLimit"},
        {ColTolerance, "20", true, "", ""}, {ColTolerance, "21", false, "", "sToleranceLimit"},
        {ColMessage1, "20000", true, "", ""}, {ColMessage1, "20001", false, "", "sMessage1Limit"},
        {ColMessage2, "197", true, "", ""}, {ColMessage2, "198", false, "", "sMessage2Limit"},
        {ColRecommendDays, "4095", true, "", ""}, {ColRecommendDays, "4096", false, "", "sRecomdaysLimit"},
        {ColIce, "99.9", true, "99.9", ""}, {ColIce, "5", true, "5.0", ""}, {ColIce, "100", false, "", "sIceRange"},
    });
    // In grams the tare limit is 15000.
    sheet.setCell(ColUnit, 5, QStringLiteral("g"));
    // The unit is set on row 5, the row runCases writes, so the tare limit follows that row's
    // unit: 15 kg becomes 15000 g.
    runCases(sheet, {{ColTare, "15000", true, "15000", ""}, {ColTare, "15001", false, "", "sWeightLimit"}});
}

TEST(CellValidation, PriceAndWeightNeverExceedTheScaleRecord)
{
    SheetRules rules;              // no decimals: only the length would have bounded the price
    // With 0 decimals and 9 allowed digits, "123456789" fits the length yet is refused by value,
    // and any fraction is refused as no valid price.
    rules.priceMaxDigits = 9;
    PluSheet sheet(rules);
    runCases(sheet, {{ColPrice, "99999999", true, "", ""}, {ColPrice, "123456789", false, "", "sUnitPriceLimit"},
                     {ColPrice, "1.5", false, "", "sNotValidUnitPrice"}});
    // With ice content the tare has 14 bits: 16.383 kg.
    SheetRules ice;
    // Although tareLimit is 20, the tare stops at 16.383 with ice shown: 14 bits hold up to 16383
    // g. Fixed weight 19 still passes, so only the tare has that bound.
    ice.showIce = true;
    ice.tareLimit = 20;
    PluSheet iceSheet(ice);
    runCases(iceSheet, {{ColTare, "16.383", true, "", ""}, {ColTare, "16.384", false, "", "sWeightLimit"},
                        {ColFixedWeight, "19", true, "", ""}});
}

// The LF code cell takes what the PLU record carries as itself under [PLU] LfcodeLen, the same
// bound as the imports and the packer, and never a code the scale reads as a key function.
TEST(CellValidation, TheLfCodeCellTakesWhatTheRecordCarries)
{
    struct Case {
        int lfcodeLen;
        const char *text;
        bool ok;
        const char *message;
    };
    // Length 6 allows up to 999999 and 7 up to 9999999, while 8 and 9 both stop at 16777215. A
    // band of 256 codes from 11184640 to 11184895 is refused as a key function.
    const Case cases[] = {
        {6, "999999", true, ""},   {6, "1000000", false, "LFCode range is 0~999999 (LfcodeLen 6)!"},
        {7, "999999", true, ""},   {7, "1000000", true, ""},   {7, "16777215", false, "LFCode range is 0~9999999 (LfcodeLen 7)!"},
        {8, "999999", true, ""},   {8, "1000000", true, ""},   {8, "16777215", true, ""},
        {8, "16777216", false, "LFCode range is 0~16777215 (LfcodeLen 8)!"},
        {8, "11184640", false, "LFCode 11184640 is read back by the scale as a custom hotkey function (11184640~11184895)!"},
        {8, "11184895", false, "LFCode 11184895 is read back"},   {8, "11184896", true, ""},
        {9, "99999999", false, "LFCode range is 0~16777215 (LfcodeLen 9)!"},
        {6, "-1", false, "LFCode range is 0~999999 (LfcodeLen 6)!"},
    };
    testsupport::TempFolder folder;
    // A seeded English language file turns the message keys into the full texts these cases
    // compare.
    tmk::LanguageFile lng(folder.file(QStringLiteral("itemdesk_en.lng")));
    seedItemdeskLanguage(lng, QStringLiteral("_en"));
    ValidationContext texts;
    texts.language = &lng;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lfcodeLen) + " " + c.text);
        SheetRules rules;
        rules.lfcodeLen = c.lfcodeLen;
        PluSheet sheet(rules);
        sheet.setCell(ColLfCode, 3, QString::fromLatin1(c.text));
        const CellCheck k = ValidateCell(sheet, ColLfCode, 3, texts);
        EXPECT_EQ(k.ok, c.ok) << k.message.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(k.message.startsWith(QLatin1String(c.message))) << k.message.toStdString();
        }
    }
}

TEST(CellValidation, DuplicateLfCodeNamesTheOtherRowAndZerosPass)
{
    PluSheet sheet;
    // Rows 12 and 5 share 777; checking row 5 must name the other row, 12.
    sheet.setCell(ColLfCode, 12, QStringLiteral("777"));
    sheet.setCell(ColLfCode, 5, QStringLiteral("777"));
    testsupport::TempFolder folder;
    tmk::LanguageFile lng(folder.file(QStringLiteral("itemdesk_en.lng")));
    seedItemdeskLanguage(lng, QStringLiteral("_en"));
    ValidationContext texts;
    texts.language = &lng;
    CellCheck k = ValidateCell(sheet, ColLfCode, 5, texts);
    EXPECT_FALSE(k.ok);
    EXPECT_EQ(k.message, QStringLiteral("Duplicate Fresh Code on line [12]!"));
    // A prebuilt LF code index can be passed in place of searching the sheet; it finds the same
    // duplicate for row 12.
    const auto index = LfCodeIndex(sheet);
    ValidationContext withIndex;
    withIndex.lfIndex = &index;
    EXPECT_FALSE(ValidateCell(sheet, ColLfCode, 12, withIndex).ok);
    // Empty rows also read as LF code 0, so this pass shows 0 is never counted as a duplicate.
    sheet.setCell(ColLfCode, 5, QStringLiteral("0"));
    EXPECT_TRUE(ValidateCell(sheet, ColLfCode, 5, {}).ok);
    // Custom hotkey functions refuse their keys.
    SheetRules rules;
    rules.customHotkeys = true;
    PluSheet custom(rules);
    ValidationContext ctx;
    // With custom hotkeys on, the context's callback decides which keys carry a function; key 7 is
    // refused with the key-function message.
    ctx.hotkeyHasFunction = [](int key) { return key == 7; };
    custom.setCell(ColHotkey, 1, QStringLiteral("7"));
    EXPECT_EQ(ValidateCell(custom, ColHotkey, 1, ctx).message, QStringLiteral("sHotKeyUseHotKeyFun"));
}

// The check of all rows before a download runs on several threads: it names the same rows,
// columns and texts as checking the rows one by one, on a full sheet with bad rows in every
// part, duplicate LF codes across parts, rows held as records beside edited rows, and rows past
// the PLU count that share an LF code with a PLU.
TEST(CellValidation, CheckOfAllRowsEqualsTheRowByRowCheck)
{
    SheetRules rules;
    rules.priceDecimals = 2;
    rules.showIce = true;
    PluSheet sheet(rules);
    QList<TPlu> plus;
    // Every row is filled from a record, so the sheet holds rows as records until they are read.
    for (int i = 1; i <= SheetRowCount; ++i) {
        TPlu p = samplePlu();
        p.HotKey = 0;
        p.Name = "Item " + QByteArray::number(i);
        p.LfCode = i;
        p.Code = QByteArray::number(4000000 + i);
        // Units cycle 0 to 12 and messages stay below 197, so unfaulted rows pass their checks.
        p.WeightUnit = i % 13;
        p.Tare = 0;
        p.FixedWeight = 0;
        p.MessageNo = i % 197;
        plus << p;
    }
    sheet.loadRows(plus);
    // Every 523rd row from 37 gets one fault chosen by r % 7, which spreads faults over all parts
    // of the sheet.
    for (int r = 37; r <= SheetRowCount; r += 523) {
        switch (r % 7) {
        // Each row's LF code equals its row number, so this value repeats another row's code.
        case 0: sheet.setCell(ColLfCode, r, QString::number(r * 3 % SheetRowCount + 1)); break;   // a duplicate
        case 1: sheet.setCell(ColCode, r, QStringLiteral("12A")); break;
        case 2: sheet.setCell(ColPrice, r, QStringLiteral("1234567.891")); break;                  // too long
        case 3: sheet.setCell(ColPrice, r, QStringLiteral("x1")); break;
        case 4: sheet.setCell(ColTare, r, QStringLiteral("99999")); break;
        case 5: sheet.setCell(ColName, r, QStringLiteral(" %1 ").arg(QString(40, u'n'))); break;  // too long once trimmed
        default: sheet.setCell(ColIce, r, QStringLiteral("100")); break;
        }
    }
    // Row 100 fails on its name (column 2) and row 200 on its LF code against 201 (column 3); only
    // the first failing column of a row is reported, in column order.
    sheet.setCell(ColName, 100, QString(40, u'n'));         // fails before its duplicate LF code
    sheet.setCell(ColLfCode, 100, QStringLiteral("101"));
    sheet.setCell(ColPrice, 200, QStringLiteral("x1"));       // fails after its duplicate LF code
    sheet.setCell(ColLfCode, 200, QStringLiteral("201"));
    sheet.setCell(ColCode, 5, QStringLiteral("000123"));   // passes: the zeros are not the scale's
    sheet.setCell(ColLfCode, 6, QString());                  // reads as 0
    // Row 19999 lies past the PLU count yet still holds LF 42, so row 42 is reported as its
    // duplicate.
    sheet.setCell(ColLfCode, 19999, QStringLiteral("42"));
    sheet.setPluCount(19998);                                // row 19999 is past the PLUs
    testsupport::TempFolder folder;
    tmk::LanguageFile lng(folder.file(QStringLiteral("itemdesk_en.lng")));
    seedItemdeskLanguage(lng, QStringLiteral("_en"));
    ValidationContext texts;
    texts.language = &lng;

    // The twin makes each row's texts from its record when the row is read, one by one.
    const PluSheet twin = sheet;
    // Rows held as records get their texts on many threads first; a sheet of texts is read on
    // many threads.
    const QList<RowProblem> problems = ValidateSheetRows(sheet, texts);
    // The check of all rows must leave every cell's text as the twin makes it when read; at most
    // five differences are listed.
    QStringList differences;
    for (int row = 1; row <= SheetRowCount; ++row)
        for (int col = 1; col < SheetColumnCount; ++col)
            if (sheet.cell(col, row) != twin.cell(col, row) && differences.size() < 5)
                differences << QStringLiteral("row %1 column %2").arg(row).arg(col);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u',').toStdString();
    sheet.setRules(sheet.rules());
    // The second run checks the sheet after the first run has already made every row's texts.
    const QList<RowProblem> fromTexts = ValidateSheetRows(sheet, texts);
    const auto index = LfCodeIndex(twin);
    ValidationContext one = texts;
    one.lfIndex = &index;
    QStringList expected, got;
    // The expected list checks rows up to the PLU count one at a time, keeps only the first
    // failing column, and writes an empty message as "the text is too long".
    for (int row = 1; row <= twin.pluCount(); ++row)
        for (int col = ColHotkey; col <= ColRebate; ++col)
            if (const CellCheck k = CheckCell(twin, col, row, one); !k.ok) {
                expected << QStringLiteral("%1 %2 %3").arg(row).arg(col).arg(k.message.isEmpty() ? QStringLiteral("the text is too long") : k.message);
                break;
            }
    for (const RowProblem &p : problems)
        got << QStringLiteral("%1 %2 %3").arg(p.row).arg(p.col).arg(p.message);
    QStringList gotFromTexts;
    for (const RowProblem &p : fromTexts)
        gotFromTexts << QStringLiteral("%1 %2 %3").arg(p.row).arg(p.col).arg(p.message);
    EXPECT_EQ(gotFromTexts.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    EXPECT_TRUE(expected.contains(QStringLiteral("100 2 the text is too long")));
    EXPECT_TRUE(expected.contains(QStringLiteral("200 3 Duplicate Fresh Code on line [201]!")));
    EXPECT_GT(expected.size(), 30);
    EXPECT_TRUE(expected.contains(QStringLiteral("42 3 Duplicate Fresh Code on line [19999]!")));
    EXPECT_EQ(got.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // ValidateCell turned "0012" into "12", but the check of all rows leaves row 5's code as
    // typed.
    EXPECT_EQ(sheet.cell(ColCode, 5), QStringLiteral("000123"));
}

TEST(CellValidation, KeyClassesAndSriLankaCodes)
{
    PluSheet sheet;
    // '-' is refused in the tare but allowed in shelf time, where "-30" is a valid value.
    EXPECT_FALSE(TypedKeyAllowed(sheet, ColTare, QString(), u'-'));
    EXPECT_TRUE(TypedKeyAllowed(sheet, ColShelfTime, QString(), u'-'));
    EXPECT_FALSE(TypedKeyAllowed(sheet, ColPrice, QStringLiteral("12345678"), u'9'));   // 8 digits with 0 decimals
    EXPECT_FALSE(TypedKeyAllowed(sheet, ColLfCode, QString(), u'a'));
    // One decimal separator may be typed into a weight; a second one is refused.
    EXPECT_TRUE(TypedKeyAllowed(sheet, ColTare, QStringLiteral("1"), tmk::rtl::decimalSeparator()));
    EXPECT_FALSE(TypedKeyAllowed(sheet, ColTare, QStringLiteral("1.5"), tmk::rtl::decimalSeparator()));
    SheetRules sri;
    // Under this language code the code column takes letters, so "12A", refused as sNotValidCode
    // by default, passes.
    sri.languageCode = QStringLiteral("SRI LANKA");
    PluSheet s2(sri);
    EXPECT_TRUE(TypedKeyAllowed(s2, ColCode, QString(), u'A'));
    s2.setCell(ColCode, 1, QStringLiteral("12A"));
    EXPECT_TRUE(ValidateCell(s2, ColCode, 1, {}).ok);
}

// A typed name with a character the sheet's code page cannot store is refused at the cell, with
// the characters and the code page named; a name that still shows bytes from its file passes.
TEST(CellValidation, ANameTheCodePageCannotStoreIsRefusedAtTheCell)
{
    // The codec's code page is process-wide; the guard's destructor puts it back when the test
    // ends, including after the fatal assertion below.
    const QByteArray before = tmk::AnsiCodec::current().codePage();
    struct Restore {
        QByteArray page;
        ~Restore() { tmk::AnsiCodec::setCurrent(page); }
    } restore{before};
    struct Case {
        const char *codePage;
        QString name;
        QString lost;   // empty: stored
    };
    const Case cases[] = {
        {"GBK", QStringLiteral("苹果äpfel"), QStringLiteral("ä")},
        {"GBK", QStringLiteral("苹果apfel"), QString()},
        {"GBK", QStringLiteral("Pad ไทย Ωmega"), QStringLiteral("ไทย")},
        {"windows-1252", QStringLiteral("Café äpfel €"), QString()},
        {"windows-1252", QStringLiteral("苹果 Ω"), QStringLiteral("苹果Ω")},
        {"windows-1252", QStringLiteral("\U0001F34E apple"), QStringLiteral("\U0001F34E")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + ' ' + c.name.toStdString());
        tmk::AnsiCodec::setCurrent(c.codePage);
        PluSheet sheet;
        sheet.setCell(ColName, 1, c.name);
        const CellCheck k = ValidateCell(sheet, ColName, 1, {});
        // The check passes exactly when no character is lost, and the message lists the lost
        // characters in order, then the code page.
        EXPECT_EQ(k.ok, c.lost.isEmpty());
        if (!c.lost.isEmpty()) {
            EXPECT_TRUE(k.message.startsWith(c.lost + QStringLiteral(" cannot be stored in the code page ")
                                             + QString::fromLatin1(c.codePage)))
                << k.message.toStdString();
            // CheckCell refuses the same name, the check that blocks a save or a download.
            EXPECT_FALSE(CheckCell(sheet, ColName, 1, {}).ok);   // and a save or a download is stopped
        }
    }

    // Bytes of a file that the code page cannot show stay as they came.
    tmk::AnsiCodec::setCurrent("GBK");
    PluSheet sheet;
    TPlu p = samplePlu();
    p.Name = "\x81\x20" "abc";
    sheet.loadRows({p});
    // The cell still holds the record's file bytes, and such a name passes the code page check.
    ASSERT_TRUE(sheet.cellKeepsBytes(ColName, 1));
    EXPECT_TRUE(ValidateCell(sheet, ColName, 1, {}).ok);
}
