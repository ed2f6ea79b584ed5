// PLU text import, its check and the comparison of update files.
#include "core/base/files.h"
#include "core/language.h"
#include "core/plu_import.h"
#include "core/scale_packing.h"
#include "core/startup.h"
#include "test_support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tmk;
using testsupport::TempFolder;

namespace {

using F = ImportField;

// Builds settings that read comma-separated lines: LF code, name, code, unit price and weight unit
// sit in fields 1 to 5, with field positions counted from 1. Prices are multiplied by 100, since
// div1000 is off and div100 keeps its default, as the 4.35 to 435 case shows.
PluImportSettings separated(const TempFolder &dir)
{
    PluImportSettings s;
    s.workFolder = dir.path();
    // A unit text is matched to its index in this 13-entry table, without regard to case: "kg" and
    // "KG" give 4, and "pcs" gives 9.
    s.weightTexts = {"50g", "g", "10g", "100g", "kg", "oz", "lb", "500g", "600g", "pcs", "pcs(kg)", "pcs(oz)", "pcs(lb)"};
    // Width 0 is used for separated fields, where the separator bounds a field; the fixed-column
    // test gives real widths instead.
    const auto on = [&s](F f, int position, int width = 0) { s.columns[size_t(f)] = {true, position, width}; };
    on(F::LfCode, 1);
    on(F::PluName, 2);
    on(F::Code, 3);
    on(F::UnitPrice, 4);
    on(F::WeightUnit, 5);
    s.div1000 = false;
    return s;
}

// A parse failure is only a non-fatal expectation, so a test goes on with the record ParsePluLine
// left behind.
TPlu parseLine(const QByteArray &line)
{
    TPlu p;
    EXPECT_TRUE(ParsePluLine(line, PluLineOptions(), p));
    return p;
}

} // namespace

TEST(PluImport, SeparatedFieldsPricesAndUnits)
{
    TempFolder dir;
    PluImportSettings s = separated(dir);
    QList<LineError> errors;
    // Each source string is one input line; errors are collected instead of stopping the test, and
    // all three lines here must pass.
    const QList<AnsiString> lines = convertPluText(
        {"1001, Apples ,0042,4.35,KG", "1002,Pears,7,12.345,pcs", "1003,Plums,8,0.29,stone"}, s, &errors);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(errors.isEmpty());

    const TPlu apples = parseLine(lines[0]);
    EXPECT_EQ(apples.LfCode, 1001);
    EXPECT_EQ(apples.Name, QByteArray("Apples"));
    EXPECT_EQ(apples.Code, QByteArray("0042"));
    // 4.35 has no exact binary value, and times 100 it falls just under 435, so the conversion
    // must not simply cut the floating product.
    EXPECT_EQ(apples.UnitPrice, 435); // never 434
    EXPECT_EQ(apples.WeightUnit, 4);
    const TPlu pears = parseLine(lines[1]);
    // 12.345 times 100 is 1234.5, and the digit beyond the cents is dropped.
    EXPECT_EQ(pears.UnitPrice, 1234); // truncated, not rounded
    EXPECT_EQ(pears.WeightUnit, 9);
    const TPlu plums = parseLine(lines[2]);
    EXPECT_EQ(plums.UnitPrice, 29);
    // A unit text missing from weightTexts falls back to 4, the "kg" entry.
    EXPECT_EQ(plums.WeightUnit, 4); // unknown unit text

    s.div100 = false;
    s.div1000 = true;
    // With div1000 the factor is 1000: 4.35 gives 4350.
    EXPECT_EQ(parseLine(convertPluText({"1,A,1,4.35,kg"}, s)[0]).UnitPrice, 4350);
    s.div1000 = false;
    // With both divisors off, a text holding a decimal point gives 0, while a plain integer passes
    // through unchanged.
    EXPECT_EQ(parseLine(convertPluText({"1,A,1,12.345,kg"}, s)[0]).UnitPrice, 0);
    EXPECT_EQ(parseLine(convertPluText({"1,A,1,1234,kg"}, s)[0]).UnitPrice, 1234);

    s.fixWeightUnit = true;
    s.fixedWeightUnit = 12;
    // fixWeightUnit ignores the line's unit text and uses fixedWeightUnit, but only while that
    // value indexes the table; 99 falls back to 4.
    EXPECT_EQ(WeightUnitOfLine("1,A,1,1,kg", s), 12);
    s.fixedWeightUnit = 99; // outside the table: kg
    EXPECT_EQ(WeightUnitOfLine("1,A,1,1,kg", s), 4);
}

// Fixed columns are 1-based start positions with widths: LF code takes characters 1 to 4, name 5
// to 24, and tare 25 to 27.
TEST(PluImport, FixedColumnsReadIntegersWithoutTrimming)
{
    TempFolder dir;
    PluImportSettings s;
    s.workFolder = dir.path();
    s.fixedColumns = true;
    s.separator.clear();
    s.columns[size_t(F::LfCode)] = {true, 1, 4};
    s.columns[size_t(F::PluName)] = {true, 5, 20};
    s.columns[size_t(F::Tare)] = {true, 25, 3};
    const QString name = QStringLiteral("  Smoked salmon     ");
    // The first line right-aligns "12" in its column; the second puts blanks after it, and an
    // integer column with trailing blanks reads as 0.
    const QList<AnsiString> lines = convertPluText({"  12" + name + " 15", "12  " + name + "x"}, s);
    ASSERT_EQ(lines.size(), 2);
    const TPlu a = parseLine(lines[0]);
    EXPECT_EQ(a.LfCode, 12);
    // Unlike the integer columns, the name column has its surrounding blanks removed.
    EXPECT_EQ(a.Name, QByteArray("Smoked salmon"));
    EXPECT_EQ(a.Tare, 15.0);
    EXPECT_EQ(parseLine(lines[1]).LfCode, 0);
    s.columns[size_t(F::PluName)].width = 0;
    // A fixed column of width 0 yields an empty name instead of the rest of the line.
    EXPECT_TRUE(parseLine(convertPluText({"  12" + name}, s)[0]).Name.isEmpty());
}

// Uses the GBK code page, which has no "Ä" but does hold "è".
TEST(PluImport, ImportWritesUtf16LinesIntoTheWorkFolder)
{
    TempFolder dir;
    const PluImportSettings s = separated(dir);
    // A name the code page (GBK here) cannot hold is refused by its characters, never sent as "?".
    QString error;
    // The refusal names the line number, the character and its code point, and no output file is
    // created.
    EXPECT_FALSE(ImportPluText({"5,Äpfel,1,2.5,kg"}, "out.txm", s, nullptr, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("line 1: Ä (U+00C4) cannot be stored in the code page GBK"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("out.txm")));
    ASSERT_TRUE(ImportPluText({"5,Crème,1,2.5,kg"}, "out.txm", s));
    const QByteArray bytes = dir.read("out.txm");
    // The output starts with the UTF-16 little-endian byte-order mark.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QStringList lines = files::decodeLines(bytes);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0\t")));
    // The written line starts with hot key 0, and the price field holds 250, which is 2.5 times
    // 100.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\t250\t")));
}

TEST(PluImport, ANonNumericLfCodeOrBarcodeTypeEndsTheImportWithNothingWritten)
{
    TempFolder dir;
    PluImportSettings s = separated(dir);
    // Adds a sixth field, the barcode type, which like the LF code must be numeric in separated
    // mode.
    s.columns[size_t(F::BarCode)] = {true, 6, 0};
    struct Case { QStringList source; int line; const char *field; };
    const Case cases[] = {
        {{"1001,Apples,1,1,kg,7", "oops,Bad,1,1,kg,7", "1002,Pears,2,2,kg,7"}, 2, "LF code"},
        {{"1001,Apples,1,1,kg,7", "1002,Pears,2,2,kg,7", "1003,Plums,3,3,kg,x"}, 3, "barcode type"},
        {{"1001,Apples,1,1,kg,7", "", "1002,Pears,2,2,kg,7"}, 2, "LF code"},   // a blank line has an empty LF code
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        dir.write("out.txm", "earlier");
        QList<LineError> errors;
        // A single bad line empties the whole result: there is one error, and its 1-based line
        // number points at the offending line.
        EXPECT_TRUE(convertPluText(c.source, s, &errors).isEmpty());
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].line, c.line);
        EXPECT_TRUE(errors[0].message.contains(QLatin1String(c.field))) << errors[0].message.toStdString();
        QString error;
        EXPECT_FALSE(ImportPluText(c.source, "out.txm", s, nullptr, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("line %1: ").arg(c.line))) << error.toStdString();
        // The existing output file is left untouched, so a failed import never half-writes it.
        EXPECT_EQ(dir.read("out.txm"), QByteArray("earlier"));   // nothing written
    }
    // Fixed columns read the same fields as integer or 0.
    s.fixedColumns = true;
    s.columns[size_t(F::LfCode)] = {true, 1, 4};
    // In fixed columns, a non-numeric LF code reads as 0 and the line is kept, so nothing is
    // refused.
    EXPECT_EQ(convertPluText({"oops"}, s).size(), 1);
}

TEST(PluImport, AFileWhoseLinesGiveNoFieldOfTheMapIsRefused)
{
    TempFolder dir;
    PluImportSettings s = separated(dir);
    // Positions 2, 3, 4 and 6 are all above 1, so a line split into a single field gives none of
    // them.
    s.columns[size_t(F::LfCode)] = {true, 3, 0};   // the dialog's design columns
    s.columns[size_t(F::PluName)] = {true, 2, 0};
    s.columns[size_t(F::Code)] = {true, 4, 0};
    s.columns[size_t(F::UnitPrice)] = {true, 6, 0};
    s.columns[size_t(F::WeightUnit)].on = false;
    s.separator = QStringLiteral("\t");
    // A comma file read at TAB: every line is one field, and the map wants fields 2..6.
    const QStringList commas = {"", "1,Bread,55,5,x,2.50", "2,Milk,56,6,x,1.00"};
    QList<LineError> errors;
    EXPECT_TRUE(convertPluText(commas, s, &errors).isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_EQ(errors[0].message,
              QStringLiteral("no line gives a field of the import map (fields split at TAB); check the separator and the columns."));
    // NoFieldProblem gives the same message as the conversion, so callers can check the file
    // before importing it.
    EXPECT_EQ(NoFieldProblem(commas, s), errors[0].message);
    QString error;
    dir.write("out.txm", "earlier");
    EXPECT_FALSE(ImportPluText(commas, "out.txm", s, nullptr, &error));
    EXPECT_EQ(dir.read("out.txm"), QByteArray("earlier"));
    s.fixedColumns = true;
    EXPECT_TRUE(NoFieldProblem({"x"}, s).contains(QStringLiteral("in fixed columns")));
    // One line that gives a field is enough; blank lines alone are no file to refuse.
    s.fixedColumns = false;
    // "1\tBread\t55" splits into three fields at TAB, which reaches positions 2 and 3, so the file
    // is accepted.
    EXPECT_TRUE(NoFieldProblem({"1,Bread", "1\tBread\t55"}, s).isEmpty());
    // Blank lines still produce output lines, one for each input line.
    EXPECT_EQ(convertPluText({"", ""}, s, &errors).size(), 2);
}

TEST(PluImport, CheckStopsAtTheFirstBadFieldWithItsLineAndBounds)
{
    TempFolder dir;
    // Seeds the English texts so that the check's messages hold the field names the cases look
    // for.
    LanguageFile texts(dir.file("TMK5824_en.lng"));
    ASSERT_TRUE(texts.SeedLanguageDefaults("_en", tmk5824LanguageDefaults()));
    PluImportSettings s = separated(dir);
    s.columns[size_t(F::Tare)] = {true, 6, 0};
    s.columns[size_t(F::ShelfTime)] = {true, 7, 0};
    struct Case { QByteArray line; bool ok; const char *expect; };
    const Case cases[] = {
        {"1,A,,1.5,kg,15,-9999", false, "[3]"}, // passes; the check goes on to line 3
        {"1,A,0123,999999.99,kg,0,9999", false, "[3]"},
        {"1,A,1,1,kg,15.01,0", false, "Tare"},
        {"1,A,1,1,kg,1,-10000", false, "Shleftime"},
        {"1000000,A,1,1,kg,1,1", false, "Lfcode"},
        {"word,A,1,1,kg,1,1", false, "Lfcode"},
        {"1,A,12345678901,1,kg,1,1", false, "[10]"},
        {"1,A,12a,1,kg,1,1", false, "should be a number"},
        {"1,A,1,1000000,kg,1,1", false, "999999.99"},
        {"1,A,1", false, "the UnitPrice field"},
    };
    for (const Case &c : cases) {
        dir.write("in.txt", "1,A,1,1,kg,1,1\r\n" + c.line + "\r\n1,A,x,1,kg,99,1\r\n");
        QString message;
        const bool ok = ValidateImportFile(dir.file("in.txt"), s, texts, &message);
        EXPECT_EQ(ok, c.ok) << c.line.constData();
        if (!c.ok) {
            EXPECT_TRUE(message.contains(QLatin1String(c.expect))) << message.toStdString();
            if (!message.contains("Did not find") && QLatin1String(c.expect) != QLatin1String("[3]")) {
                EXPECT_TRUE(message.contains("[2]")) << message.toStdString();
            }
        }
    }
    // A file that does not exist passes the check, and the message pointer may be null.
    EXPECT_TRUE(ValidateImportFile(dir.file("missing.txt"), s, texts, nullptr));
}

TEST(PluImport, DiffPassesOnChangedAndAddedLinesOnly)
{
    TempFolder dir;
    const PluImportSettings s = separated(dir);
    const QByteArray a = "1\tA\t1\r\n2\tB\t2\r\n";
    dir.write("old.TXU", a);
    dir.write("new.TXU", a);
    // Identical files give false, and nothing is written.
    EXPECT_FALSE(DiffPluFiles(dir.file("new.TXU"), dir.file("old.TXU"), s));
    EXPECT_FALSE(QFile::exists(dir.file("autowri.txm")));

    dir.write("new.TXU", "1\tA\t1\r\n2\tB\t3\r\n4\tD\t4\r\n");
    ASSERT_TRUE(DiffPluFiles(dir.file("new.TXU"), dir.file("old.TXU"), s));
    EXPECT_EQ(files::decodeLines(dir.read("autowri.txm")), (QStringList{"2\tB\t3", "4\tD\t4"}));

    // Lines that the new file lost are not reported; other files go through the import.
    dir.write("old.csv", "1001,Apples,1,1,kg\r\n1002,Pears,2,2,kg\r\n");
    dir.write("new.csv", "1001,Apples,1,1.5,kg\r\n");
    // A .csv pair is converted through the import settings, so 1.5 arrives as the price 150.
    ASSERT_TRUE(DiffPluFiles(dir.file("new.csv"), dir.file("old.csv"), s));
    const QStringList converted = files::decodeLines(dir.read("autowri.txm"));
    ASSERT_EQ(converted.size(), 1);
    EXPECT_EQ(parseLine(toAnsi(converted[0])).UnitPrice, 150);
    // With no old file to compare against, the diff still returns true.
    EXPECT_TRUE(DiffPluFiles(dir.file("new.csv"), dir.file("missing.csv"), s));
}

TEST(PluImport, SettingsComeFromTheSettingsObject)
{
    TempFolder dir;
    dir.write("SYSTEM.CFG", "[ImportPluSet]\r\nCboxPluSep=4\r\nChkPluName=1\r\nCboxPluName=5\r\nPluName_Len=20\r\n"
                            "[WeightIDSet]\r\n4=Kilo\r\n[PLU]\r\nLfcodeLen=7\r\n");
    const TConfig cfg(dir.path());
    // CboxPluSep=4 selects fixed columns, and ChkPluName, CboxPluName and PluName_Len turn the
    // name column on at position 5 with width 20.
    const PluImportSettings s = importSettingsFrom(cfg, 2, dir.path());
    EXPECT_TRUE(s.fixedColumns);
    EXPECT_EQ(s.column(F::PluName).position, 5);
    EXPECT_EQ(s.column(F::PluName).width, 20);
    EXPECT_EQ(s.weightTexts.value(4), QStringLiteral("Kilo"));
    // Units without a [WeightIDSet] entry get their own number as text; only 4 is renamed, and the
    // table keeps 13 entries.
    EXPECT_EQ(s.weightTexts.value(5), QStringLiteral("5"));
    EXPECT_EQ(s.weightTexts.size(), 13);
    EXPECT_EQ(s.lfcodeLen, 7);
}

// One bound for an LF code under [PLU] LfcodeLen 6, 7 and 8: the packer, the import check and
// the import's conversion take the same codes; a code the record cannot carry (or, below 7,
// above 999999) and AAAA00h (a custom key function on the scale) are refused naming line and
// code, and the packer refuses them too instead of wrapping.
TEST(PluImport, OneBoundForTheImportTheCheckAndThePacker)
{
    TempFolder dir;
    LanguageFile texts(dir.file("TMK5824_en.lng"));
    ASSERT_TRUE(texts.SeedLanguageDefaults("_en", tmk5824LanguageDefaults()));
    struct Case {
        int lfcodeLen;
        qint32 lfCode;
        bool fits;
    };
    // With length 8 the bound is 24 bits, so 16777215 fits and 16777216 does not; the whole block
    // from 0xAAAA00 to 0xAAAAFF is refused, while its neighbours 0xAAA9FF and 0xAAAB00 fit.
    const Case cases[] = {
        {6, 999999, true},  {6, 1000000, false}, {6, 16777215, false}, {6, 16777216, false}, {6, 0xAAAA00, false},
        {7, 999999, true},  {7, 1000000, true},  {7, 16777215, false}, {7, 16777216, false}, {7, 0xAAAA00, false},
        {8, 999999, true},  {8, 1000000, true},  {8, 16777215, true},  {8, 16777216, false}, {8, 0xAAAA00, false},
        {8, 0xAAAAFF, false}, {8, 0xAAA9FF, true}, {8, 0xAAAB00, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lfcodeLen) + " " + std::to_string(c.lfCode));
        EXPECT_EQ(LfCodeFits(c.lfCode, c.lfcodeLen), c.fits);
        quint8 packed[5];
        EXPECT_EQ(PackLfCode(c.lfCode, c.lfcodeLen, packed), c.fits);
        if (c.fits)
            EXPECT_EQ(UnpackLfCode(packed, c.lfcodeLen), c.lfCode);
        else
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(packed), 3), QByteArray(3, '\0'));

        PluImportSettings s = separated(dir);
        s.lfcodeLen = c.lfcodeLen;
        const QByteArray code = QByteArray::number(c.lfCode);
        dir.write("in.txt", "7,A,1,1,kg\r\n" + code + ",B,1,1,kg\r\n");
        QString message;
        EXPECT_EQ(ValidateImportFile(dir.file("in.txt"), s, texts, &message), c.fits) << message.toStdString();
        if (!c.fits) {
            EXPECT_TRUE(message.contains("[2]")) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromLatin1(code))) << message.toStdString();
        }
        QList<LineError> errors;
        const QList<AnsiString> lines = convertPluText({"7,A,1,1,kg", QString::fromLatin1(code) + ",B,1,1,kg"}, s, &errors);
        EXPECT_EQ(lines.size(), c.fits ? 2 : 0);
        if (!c.fits) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0].line, 2);
            EXPECT_TRUE(errors[0].message.contains(QString::fromLatin1(code))) << errors[0].message.toStdString();
        }
    }
}

// The largest LF code is [PLU] LfcodeLen nines: a 7-digit shop's codes pass the check.
TEST(PluImport, TheLfCodeLimitFollowsTheLfCodeLength)
{
    TempFolder dir;
    LanguageFile texts(dir.file("TMK5824_en.lng"));
    ASSERT_TRUE(texts.SeedLanguageDefaults("_en", tmk5824LanguageDefaults()));
    struct Case {
        int lfcodeLen;
        const char *lfCode;
        bool ok;
    };
    // The limit is lfcodeLen nines: length 7 gives 9999999, and length 1 allows only single
    // digits.
    const Case cases[] = {
        {6, "999999", true},    {6, "1000000", false}, {7, "1000000", true}, {7, "9999999", true},
        {7, "10000000", false}, {1, "9", true},        {1, "10", false},     {0, "10", false},   // below 1 counts as 1
    };
    for (const Case &c : cases) {
        PluImportSettings s = separated(dir);
        s.lfcodeLen = c.lfcodeLen;
        dir.write("in.txt", QByteArray(c.lfCode) + ",A,1,1,kg\r\n");
        QString message;
        EXPECT_EQ(ValidateImportFile(dir.file("in.txt"), s, texts, &message), c.ok)
            << c.lfcodeLen << " " << c.lfCode << " " << message.toStdString();
        if (!c.ok) {
            // A refusal quotes the limit, for example 999999 for length 6 and 9 for lengths 0 and
            // 1.
            EXPECT_TRUE(message.contains(QString::number(largestLfCode(c.lfcodeLen)))) << message.toStdString();
        }
    }
}
