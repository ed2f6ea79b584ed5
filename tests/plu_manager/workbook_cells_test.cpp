// The .xlsx export and import cell by cell: the export is the workbook libxlsxwriter wrote
// before, part for part; a full 20000-PLU export reads in openpyxl; workbooks that openpyxl
// and other writers make (shared and inline strings, every number form, missing cells and
// rows, odd but valid XML) read back as they always did, and damaged worksheets are told.
#include "numeric_locale.h"
#include "test_support.h"
#include "plu_manager/spreadsheet_io.h"
#include "plu_manager/workbook_reader.h"

#include "core/base/rtl.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

using namespace itemdesk;

namespace {

// Runs a Python script given inline with -c, passing args as sys.argv[1] onward. It reports
// success only for a normal exit with code 0, so a failed assert or an uncaught exception in the
// script fails the calling test. When output is given, it receives stdout followed by stderr for
// the failure message.
bool python(const QString &script, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    // Debian's interpreter, which has python3-openpyxl (a user's own python3 may come first in PATH).
    const QString exe = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    // The script text goes as one argument after -c, so it needs no temporary file and no quoting
    // beyond the C++ string.
    p.start(exe, QStringList{QStringLiteral("-c"), script} + args);
    // Waits up to 240000 ms; the result is judged by the exit status and code below, not by this
    // call's return value.
    p.waitForFinished(240000);
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // Both checks are needed: a crash shows as CrashExit, while a failed assert in the script
    // shows only as a nonzero exit code.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every part of a zip, by name.
QMap<QString, QByteArray> zipParts(const QString &path)
{
    // QMap keeps the parts sorted by name, so two exports' key lists compare equal exactly when
    // they hold the same set of parts. A file that cannot be opened as a zip yields an empty map.
    QMap<QString, QByteArray> parts;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return parts;
    // Walks the entries in order; the first entry whose info or data cannot be opened ends the
    // walk, leaving the parts read so far.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        // Each part is read in one call into a buffer of its recorded uncompressed size. A
        // zero-size part skips the read and stays an empty array, which keeps n == 0 == size.
        QByteArray bytes(qsizetype(info.uncompressed_size), '\0');
        const int n = bytes.isEmpty() ? 0 : unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
        // A short read or a failed close (minizip checks the CRC there once the whole entry is
        // read) turns the part into the text "(damaged)". A broken part then shows up as a content
        // mismatch.
        if (unzCloseCurrentFile(zip) != UNZ_OK || n != bytes.size())
            bytes = "(damaged)";
        parts.insert(QString::fromUtf8(name), bytes);
    }
    unzClose(zip);
    return parts;
}

// A workbook of one worksheet with this XML (and shared strings, if any).
QByteArray xlsxWith(const QByteArray &sheetXml, const QByteArray &sharedXml = {})
{
    // Builds the zip in a temporary folder and returns its bytes, so cases feed the reader from
    // memory. Only the workbook list, the one worksheet and, when given, the shared strings are
    // written; entries are deflated at default compression with no file info.
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("book.xlsx"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    const auto add = [&](const char *name, const QByteArray &bytes) {
        zipOpenNewFileInZip64(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    };
    // The workbook names one sheet, S, with relationship id rId1.
    add("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                           "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    add("xl/worksheets/sheet1.xml", sheetXml);
    // An empty sharedXml means no sharedStrings part at all, which is how the damaged-worksheet
    // cases call it.
    if (!sharedXml.isEmpty())
        add("xl/sharedStrings.xml", sharedXml);
    zipClose(zip, nullptr);
    // The bytes are read while the folder is still in scope.
    return folder.read(QStringLiteral("book.xlsx"));
}

QByteArray sheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// The export as it was written before: cell by cell through libxlsxwriter in constant-memory
// mode, numbers as numbers unless a number would change the text.
bool writeThroughLibrary(const QString &path, const QList<QStringList> &rows)
{
    // Zero-initialised options with only constant_memory set. In that mode the library streams
    // rows to disk and they must come in order, which the nested loops give row by row, column by
    // column.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(book, nullptr);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QString &t = rows.at(r).at(c);
            // A cell becomes a number only when every condition holds. It is not in the header
            // row, so the header "5" stays text. It is not empty. It has no leading zero before a
            // digit, so "0077" and "00" stay text while "0.5" passes this rule. It has no e or E,
            // so "1e3" stays text. tmk::rtl::tryStrToFloat accepts it. It has no leading or
            // trailing whitespace, so " 5" and "5 " stay text.
            const bool plain = r > 0 && !t.isEmpty() && !(t.size() > 1 && t.at(0) == u'0' && t.at(1).isDigit()) &&
                               !t.contains(u'e', Qt::CaseInsensitive) && tmk::rtl::tryStrToFloat(t).has_value() &&
                               t.trimmed() == t;
            // Empty texts write nothing, so empty cells leave no c element.
            if (plain)
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), tmk::rtl::strToFloatDef(t, 0), nullptr);
            else if (!t.isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), t.toUtf8().constData(), nullptr);
        }
    }
    // workbook_close writes the file out and frees the book; the individual write calls are not
    // checked, so this reference reports failure only at close.
    return workbook_close(book) == LXW_NO_ERROR;
}

// Sets the separator tmk::rtl uses for the object's lifetime and restores the previous one in the
// destructor. The destructor also runs when a failed ASSERT returns from the test body mid-loop.
struct DecimalSeparator {
    explicit DecimalSeparator(QChar c) : old(tmk::rtl::decimalSeparator()) { tmk::rtl::setDecimalSeparator(c); }
    ~DecimalSeparator() { tmk::rtl::setDecimalSeparator(old); }
    QChar old;
};

} // namespace

// Holds WriteXlsxWorkbook to producing, part for part and byte for byte, what writeThroughLibrary
// writes for the same rows, except the timestamps in docProps/core.xml.
TEST(WorkbookExport, TheWorkbookIsTheOneTheLibraryWroteCellByCell)
{
    // Used for a 401-digit integer and a 402-character decimal, far beyond the digits a double
    // holds.
    const QString zeros400(400, u'0');
    // Thirty empty texts with only the last one set, so that row's single cell sits in column 30
    // (AD).
    QStringList far(30);
    far[29] = QStringLiteral("far");
    // Row 1 is the header, where even "5" is text. Row 2 gathers number look-alikes on both sides
    // of the rule in writeThroughLibrary. Row 3 has long digit runs, non-Latin text, a lone
    // surrogate, embedded NULs, control and XML-special characters. Then come a row with no cells
    // and a row of empty cells. Next are texts of 40000 and 33000 characters, past the 32767 a
    // cell holds in Excel, and one of 20000 under it. The far row closes the list.
    const QList<QStringList> rows = {
        {QStringLiteral("Hotkey"), QStringLiteral("5"), QStringLiteral("Name & <Price>"), QStringLiteral(" lead"),
         QStringLiteral("trail "), QStringLiteral("\ttab"), QStringLiteral("\rcr")},
        {QStringLiteral("0"), QStringLiteral("-0"), QStringLiteral("+5"), QStringLiteral("-07"), QStringLiteral("0077"),
         QStringLiteral("00"), QStringLiteral("0.5"), QStringLiteral(".5"), QStringLiteral("5."), QStringLiteral("-.5"),
         QStringLiteral("1e3"), QStringLiteral(" 5"), QStringLiteral("5 "), QStringLiteral("4.35"), QStringLiteral("9.35"),
         QStringLiteral("0.1"), QStringLiteral("0.30000000000000004"), QStringLiteral("123456789012345678"),
         QStringLiteral("100000000000000000000"), QStringLiteral("0.0000001"), QStringLiteral("1,5"), QStringLiteral("-"),
         QStringLiteral("."), QStringLiteral("1.2.3"), QStringLiteral("\u0665"), QStringLiteral("0\u0665")},
        {u'1' + zeros400, QStringLiteral("0.") + zeros400 + u'1', QStringLiteral("12345678901234567890123"),
         QStringLiteral("\u00c4pfel"), QStringLiteral("\u5546\u54c1"), QStringLiteral("\U0001F600"), QString(QChar(0xD800)),
         QString::fromUtf16(u"\0abc", 4), QString::fromUtf16(u"ab\0cd", 5), QStringLiteral("ctl\x01\x1f\x0b\r\n"),
         QStringLiteral("_x0041_"), QStringLiteral("a&b<c>d\"e'f"), QStringLiteral("\u00a0nbsp"), QStringLiteral("\x7f")},
        {},
        {QString(), QString(), QString()},
        {QString(40000, u'a'), QStringLiteral("after a text too long for a cell")},
        {QString(20000, QChar(0xC4)), QString(33000, QChar(0xC4))},
        far,
    };
    testsupport::TempFolder folder;
    QString error;
    // The whole comparison runs once with '.' and once with ',' as separator. Both writers run
    // inside the same guard, so any effect of the separator must be the same in both.
    for (QChar separator : {QChar(u'.'), QChar(u',')}) {
        DecimalSeparator sep(separator);
        const QString ours = folder.file(QStringLiteral("ours.xlsx"));
        const QString library = folder.file(QStringLiteral("library.xlsx"));
        ASSERT_TRUE(WriteXlsxWorkbook(ours, rows, &error)) << error.toStdString();
        ASSERT_TRUE(writeThroughLibrary(library, rows));
        // Both files are rewritten on each pass, so the maps always hold the current pass's
        // output.
        QMap<QString, QByteArray> a = zipParts(ours), b = zipParts(library);
        ASSERT_EQ(a.keys(), b.keys());
        ASSERT_TRUE(a.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
        // The creation time is the only thing that may differ.
        const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"));
        // Each ISO 8601 UTC timestamp in core.xml is replaced by TIME in both maps before the
        // parts are compared.
        for (auto *parts : {&a, &b}) {
            QByteArray &core = (*parts)[QStringLiteral("docProps/core.xml")];
            core = QString::fromUtf8(core).replace(time, QStringLiteral("TIME")).toUtf8();
        }
        // The message names the part and the separator, so a failure points at one file in one
        // pass.
        for (const QString &name : a.keys())
            EXPECT_EQ(a.value(name), b.value(name)) << name.toStdString() << " with separator " << separator.toLatin1();
    }
    // An export with only empty cells is an empty worksheet, as the library writes it.
    const QList<QStringList> empty = {{QString()}, {QString(), QString()}};
    ASSERT_TRUE(WriteXlsxWorkbook(folder.file(QStringLiteral("ours.xlsx")), empty, &error)) << error.toStdString();
    ASSERT_TRUE(writeThroughLibrary(folder.file(QStringLiteral("library.xlsx")), empty));
    EXPECT_EQ(zipParts(folder.file(QStringLiteral("ours.xlsx"))).value(QStringLiteral("xl/worksheets/sheet1.xml")),
              zipParts(folder.file(QStringLiteral("library.xlsx"))).value(QStringLiteral("xl/worksheets/sheet1.xml")));
}

// Numbers keep their decimals whatever the user's locale: the program takes LC_NUMERIC from
// the environment, and under a German one the export once wrote 4.35 as 4.
TEST(WorkbookExport, NumbersKeepTheirDecimalsUnderACommaLocale)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("plu.xlsx"));
    QString error;
    bool written = false;
    {
        // Sets LC_NUMERIC to a German locale built in the temporary folder, for this block only.
        // When that locale can't be made, the test is skipped rather than failed.
        testsupport::NumericLocale german(folder, QStringLiteral("de_DE.UTF-8"), QStringLiteral("de_DE"));
        if (!german.ok())
            GTEST_SKIP() << "no German locale can be made here (localedef and the locales package)";
        // Proves the locale really took effect: under it %g writes 4.35 with a comma, as a writer
        // formatting through the C library's locale-aware calls would.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%g", 4.35);
        ASSERT_STREQ(probe, "4,35");
        // Written while the German locale is active; the result is checked after the block, once
        // the locale guard is gone.
        written = WriteXlsxWorkbook(path, {{QStringLiteral("Price"), QStringLiteral("Tare")}, {QStringLiteral("4.35"), QStringLiteral("0.005")}}, &error);
    }
    ASSERT_TRUE(written) << error.toStdString();
    // The header is row 1, so the values sit in row 2 as number cells (no t attribute), written
    // with a point, not a comma.
    EXPECT_TRUE(zipParts(path).value(QStringLiteral("xl/worksheets/sheet1.xml")).contains("<row r=\"2\"><c r=\"A2\"><v>4.35</v></c><c r=\"B2\"><v>0.005</v></c></row>"));
    WorkbookSheet back;
    ASSERT_TRUE(ReadWorkbook(path, back, &error)) << error.toStdString();
    EXPECT_EQ(back.rows.value(1), (QStringList{QStringLiteral("4.35"), QStringLiteral("0.005")}));
}

TEST(WorkbookExport, AFullSheetReadsInOpenpyxlAndBackCellForCell)
{
    SheetRules rules;
    rules.priceDecimals = 2;
    PluSheet sheet(rules);
    // Fills every row of the sheet with PLUs whose fields vary with i, so the export mixes number
    // and text cells. Every seventh code gets a leading zero and must stay text. Tares step
    // through (i % 10) * 0.005, so i = 3 gives 0.015. Every fifth PLU has a date text.
    for (int i = 1; i <= SheetRowCount; ++i) {
        tmk::TPlu p;
        p.HotKey = i % 225;
        p.Name = "Item & <" + QByteArray::number(i) + ">";
        p.LfCode = 100000 + i;
        p.Code = i % 7 ? QByteArray::number(4000000 + i) : "0" + QByteArray::number(i);
        // Parsed as 100 + ((i * 7) % 99999); for example i = 20000 gives 100 + 140000 % 99999 =
        // 100 + 40001 = 40101.
        p.UnitPrice = 100 + i * 7 % 99999;
        p.WeightUnit = i % 2 ? 4 : 10;
        p.Tare = (i % 10) * 0.005;
        p.FixedWeight = (i % 3) * 0.25;
        p.MessageNo = i;
        p.RebateNo = quint8(i % 100);
        p.DateText = i % 5 ? "" : "2024";
        sheet.PluToGridRow(p, i);
    }
    sheet.setPluCount(SheetRowCount);
    SpreadsheetOptions options;
    // Twenty-five column titles, Title 0 to Title 24.
    for (int n = 0; n <= 24; ++n)
        options.titles << QStringLiteral("Title %1").arg(n);
    QList<QStringList> rows;
    QString error;
    ASSERT_TRUE(ExportRows(sheet, options, rows, &error)) << error.toStdString();
    // One header row plus one row per PLU.
    ASSERT_EQ(rows.size(), SheetRowCount + 1);

    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("plu.xlsx"));
    ASSERT_TRUE(WriteXlsxWorkbook(path, rows, &error)) << error.toStdString();
    QString out;
    // In Python, testzip returns None only when every member's CRC checks out. Then openpyxl loads
    // the workbook read-only and writes each row's values to cells.json as a JSON array, where an
    // empty cell becomes null.
    ASSERT_TRUE(python(QStringLiteral("import openpyxl, json, sys, zipfile\n"
                                      "assert zipfile.ZipFile(sys.argv[1]).testzip() is None\n"
                                      "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active\n"
                                      "json.dump([list(r) for r in ws.iter_rows(values_only=True)], open(sys.argv[2], 'w'))"),
                       {path, folder.file(QStringLiteral("cells.json"))}, &out))
        << out.toStdString();
    const QJsonArray read = QJsonDocument::fromJson(folder.read(QStringLiteral("cells.json"))).array();
    ASSERT_EQ(read.size(), rows.size());
    WorkbookSheet back;
    ASSERT_TRUE(ReadWorkbook(path, back, &error)) << error.toStdString();
    ASSERT_EQ(back.rows.size(), rows.size());
    // A plain decimal is a number cell; everything else a text cell.
    const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    int mismatches = 0;
    // Reports at most ten mismatching cells; once ten are found, the outer loop stops.
    for (int r = 0; r < rows.size() && mismatches < 10; ++r) {
        const QJsonArray cells = read.at(r).toArray();
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QString &want = rows.at(r).at(c);
            const QJsonValue got = cells.at(c);
            const QString ours = back.rows.at(r).value(c);
            bool ok;
            // An empty export cell must be null in the JSON, or past the end of its array (at()
            // then gives Undefined), and empty on our read; value(c) returns an empty string past
            // the end of a row.
            if (want.isEmpty())
                ok = (got.isNull() || got.isUndefined()) && ours.isEmpty();
            else if (r > 0 && number.match(want).hasMatch())
                ok = got.isDouble() && got.toDouble() == want.toDouble() && ours.toDouble() == want.toDouble();
            else
                ok = got.isString() && got.toString() == want && ours == want;
            if (!ok && ++mismatches <= 10)
                ADD_FAILURE() << "row " << r + 1 << ", column " << c + 1 << ": exported \"" << want.toStdString()
                              << "\", openpyxl read " << QJsonDocument(QJsonArray{got}).toJson(QJsonDocument::Compact).toStdString()
                              << ", read back \"" << ours.toStdString() << '"';
        }
    }
}

TEST(Workbooks, AnOpenpyxlWorkbookWithEveryKindOfCellReadsBack)
{
    testsupport::TempFolder folder;
    const QString book = folder.file(QStringLiteral("kinds.xlsx"));
    QString out;
    // openpyxl writes texts inline; two of them become shared strings (one in runs with a
    // phonetic run) as Excel writes them.
    ASSERT_TRUE(python(QStringLiteral(
                           "import openpyxl, sys, zipfile\n"
                           "wb = openpyxl.Workbook(); ws = wb.active\n"
                           "ws.append(['Hotkey', 'Name', 'Price', None, 'Flag'])\n"
                           "ws.append([1, '\u00c4pfel & <Birnen>', 4.35, None, True])\n"
                           "ws.append([2, '  spaced  ', 0.1 + 0.2, 1e20, False])\n"
                           "ws['A5'] = -17; ws['B5'] = 1e-7; ws['C5'] = 123456789012345678; ws['D5'] = '=1+2'; ws['E5'] = 0.0001\n"
                           "ws['A6'] = 'line\\nbreak'; ws['B6'] = -0.0; ws['C6'] = 2.5e-5; ws['D6'] = 99999999999999.9; ws['F6'] = 'x'\n"
                           "wb.save(sys.argv[1])\n"
                           "z = zipfile.ZipFile(sys.argv[1]); parts = {n: z.read(n) for n in z.namelist()}; z.close()\n"
                           "s = parts['xl/worksheets/sheet1.xml']\n"
                           "for old, new in [(b'<c r=\"B1\" t=\"inlineStr\"><is><t>Name</t></is></c>', b'<c r=\"B1\" t=\"s\"><v>1</v></c>'),\n"
                           "                 (b'<c r=\"F6\" t=\"inlineStr\"><is><t>x</t></is></c>', b'<c r=\"F6\" t=\"s\"><v>0</v></c>')]:\n"
                           "    assert old in s, s\n"
                           "    s = s.replace(old, new)\n"
                           "parts['xl/worksheets/sheet1.xml'] = s\n"
                           "parts['xl/sharedStrings.xml'] = '<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<si><t>x</t></si><si><r><t>Na</t></r><r><rPr><b/></rPr><t>me</t></r><rPh sb=\"0\" eb=\"1\"><t>\u30cd</t></rPh></si></sst>'.encode()\n"
                           "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                           "for n, b in parts.items(): z.writestr(n, b)\n"
                           "z.close()"),
                       {book}, &out))
        << out.toStdString();
    WorkbookSheet s;
    QString error;
    ASSERT_TRUE(ReadWorkbook(book, s, &error)) << error.toStdString();
    // Numbers read at 15 significant digits, so 0.1 + 0.2 reads "0.3" and 123456789012345678 reads
    // "1.23456789012346e+17"; -0.0 reads "0". Booleans read TRUE and FALSE, and the phonetic run
    // is left out of B1. The empty row 4 is an empty list, D5, set to '=1+2', is expected empty,
    // and F6 reads "x" from the shared strings.
    const QList<QStringList> want = {
        {QStringLiteral("Hotkey"), QStringLiteral("Name"), QStringLiteral("Price"), QString(), QStringLiteral("Flag")},
        {QStringLiteral("1"), QStringLiteral("\u00c4pfel & <Birnen>"), QStringLiteral("4.35"), QString(), QStringLiteral("TRUE")},
        {QStringLiteral("2"), QStringLiteral("  spaced  "), QStringLiteral("0.3"), QStringLiteral("1e+20"), QStringLiteral("FALSE")},
        {},
        {QStringLiteral("-17"), QStringLiteral("1e-07"), QStringLiteral("1.23456789012346e+17"), QString(), QStringLiteral("0.0001")},
        {QStringLiteral("line\nbreak"), QStringLiteral("0"), QStringLiteral("2.5e-05"), QStringLiteral("99999999999999.9"), QString(),
         QStringLiteral("x")},
    };
    EXPECT_EQ(s.rows, want);
}

// Forms that other writers use, each read as it always was; and damaged worksheets, each told
// with the line and what is wrong.
TEST(Workbooks, WorksheetXmlInEveryFormReadsAsBeforeAndDamageIsTold)
{
    // One readable worksheet form: a label for messages, the worksheet XML and the rows the reader
    // must give back.
    struct Case {
        const char *what;
        QByteArray xml;
        QList<QStringList> rows;
    };
    // Runs are joined and phonetic runs dropped. Rows and cells without a usable reference take
    // the next position. CDATA is kept as written, so "&amp;" stays. CR LF and a lone CR both
    // become LF. A cell past column IV (256) is dropped, leaving 255 empty texts and "2". A
    // worksheet with its last 30 bytes cut, all of "</row></sheetData></worksheet>", still gives
    // its row.
    const QList<Case> cases = {
        {"rich and phonetic runs",
         sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><r><t>b</t></r>"
                  "<r><rPr/><t xml:space=\"preserve\"> c </t></r><rPh><t>phon</t></rPh></is></c></row>"),
         {{QStringLiteral("a"), QString(), QStringLiteral("b c ")}}},
        {"single quotes and references",
         sheetXml("<row r='3'><c r='B3' t='inlineStr'><is><t>q&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;</t></is></c></row>"),
         {{}, {}, {QString(), QStringLiteral("q&<>\"'AB\U0001F600")}}},
        {"CDATA", sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<x>&amp;]]>tail</t></is></c>"
                           "<c r=\"B1\"><v><![CDATA[12]]></v></c></row>"),
         {{QStringLiteral("<x>&amp;tail"), QStringLiteral("12")}}},
        {"comments and instructions",
         sheetXml("<!-- c --><row r=\"1\"><?pi x?><c r=\"A1\"><!-- in --><v>1<!-- m -->2</v></c></row>"), {{QStringLiteral("12")}}},
        {"CR LF line ends", sheetXml("<row r=\"1\">\r\n<c r=\"A1\" t=\"inlineStr\">\r\n<is><t>a\r\nb\rc</t></is></c>\r\n</row>"),
         {{QStringLiteral("a\nb\nc")}}},
        {"rows and cells without references",
         sheetXml("<row><c><v>1</v></c><c><v>2</v></c></row><row><c r=\"C\"><v>3</v></c></row><row r=\"0\"><c r=\"a\"><v>4</v></c></row>"),
         {{QStringLiteral("1"), QStringLiteral("2")}, {QString(), QString(), QStringLiteral("3")}, {QStringLiteral("4")}}},
        {"prefixed elements",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c><x:c r=\"B1\"><x:v>2</x:v></x:c>"
         "</x:row></x:sheetData></x:worksheet>",
         {{QStringLiteral("p"), QStringLiteral("2")}}},
        {"byte-order mark", "\xEF\xBB\xBF" + sheetXml("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>"), {{QStringLiteral("3")}}},
        {"elements inside", sheetXml("<row r=\"1\"><c r=\"A1\"><x><v>5</v></x></c><c r=\"B1\" t=\"inlineStr\"><is><t>a<b>in</b>c</t></is></c></row>"),
         {{QStringLiteral("5"), QStringLiteral("ainc")}}},
        {"shared strings, booleans, formula texts and errors",
         sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c><c r=\"B1\" t=\"s\"><v>99</v></c><c r=\"C1\" t=\"b\"><v>1</v></c>"
                  "<c r=\"D1\" t=\"b\"><v>0</v></c><c r=\"E1\" t=\"str\"><f>A1</f><v>f</v></c><c r=\"F1\" t=\"e\"><v>#N/A</v></c></row>"),
         {{QStringLiteral(" two & "), QString(), QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("f"), QStringLiteral("#N/A")}}},
        {"columns past the last one read", sheetXml("<row r=\"1\"><c r=\"IV1\"><v>2</v></c><c r=\"IW1\"><v>3</v></c><c r=\"ZZZ1\"><v>4</v></c></row>"),
         {QStringList(255) << QStringLiteral("2")}},
        {"UTF-8", sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xE5\x95\x86\xE5\x93\x81 \xC3\x84</t></is></c></row>"),
         {{QStringLiteral("\u5546\u54c1 \u00c4")}}},
        {"a document type with an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e \"ent\">]><worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
         "<is><t>&e;</t></is></c></row></sheetData></worksheet>",
         {{QStringLiteral("ent")}}},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                    "<is><t>\xC4x</t></is></c></row></sheetData></worksheet>",
         {{QStringLiteral("\u00c4x")}}},
        {"a worksheet cut short", sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").chopped(30), {{QStringLiteral("1")}}},
    };
    // Shared strings used by every case: index 0 "zero", index 1 "one" joined from two runs, and
    // index 2 " two & " with its spaces kept by xml:space. Index 99 in the shared-strings case has
    // no item and reads empty.
    const QByteArray shared = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                              "<si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si><si><t xml:space=\"preserve\"> two &amp; </t></si></sst>";
    // Each case's XML goes in as sheet1.xml beside the same shared strings and is read from
    // memory.
    for (const Case &c : cases) {
        WorkbookSheet s;
        QString error;
        EXPECT_TRUE(ReadXlsxBytes(xlsxWith(c.xml, shared), s, &error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(s.rows, c.rows) << c.what;
    }

    const std::pair<QByteArray, const char *> damaged[] = {
        {sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</x></c></row>"), "near line 2: Opening and ending tag mismatch."},
        {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>"), "near line 2: Entity 'nbsp' not declared."},
        {sheetXml("<row r=\"1\" r=\"2\"><c r=\"A1\"><v>1</v></c></row>"), "near line 2: Attribute 'r' redefined."},
        {sheetXml("<row r=\"1\"><c r=\"A1\"><v>1<b/></v></c></row>"), "near line 2: Expected character data."},
        {sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>") + "<more/>", "near line 2: Extra content at end of document."},
        {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a]]>b</t></is></c></row>"), "near line 2: Sequence ']]>' not allowed in content."},
        {sheetXml("<row r=\"1\"><y:c r=\"A1\"><v>1</v></y:c></row>"), "near line 2: Namespace prefix 'y' not declared"},
        {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\x01</t></is></c></row>"), "near line 2:"},
        {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xC3\x28</t></is></c></row>"), "Encountered incorrectly encoded content."},
        {"<?xml version=\"1.0\" standalone=\"maybe\"?>" + sheetXml({}).mid(55), "near line 1:"},
    };
    for (const auto &[xml, why] : damaged) {
        WorkbookSheet s;
        QString error;
        // No shared strings part is given for the damaged cases.
        EXPECT_FALSE(ReadXlsxBytes(xlsxWith(xml), s, &error)) << why;
        EXPECT_TRUE(error.startsWith(QStringLiteral("the worksheet is damaged ")) && error.contains(QLatin1String(why)))
            << error.toStdString() << " / " << why;
    }
}

// A number cell reads as QString::number(value, 'g', 15), whatever form the writer gave it.
TEST(Workbooks, NumberCellsReadAsTheirValueTo15Digits)
{
    // Hand-picked forms: "4.3499999999999996" reads "4.35" and "100000000000000" stays as it is.
    // "1000000000000000" reads "1e+15" and "1234567890123456" reads "1.23456789012346e+15",
    // because 'g' with 15 digits switches to an exponent from 1e15 on.
    QStringList texts = {QStringLiteral("4.35"), QStringLiteral("4.3499999999999996"), QStringLiteral("1.0E+3"),
                         QStringLiteral(" 7 "), QStringLiteral("-0"), QStringLiteral("0.00001"), QStringLiteral("0.0001"),
                         QStringLiteral("007"), QStringLiteral("abc"), QStringLiteral("5."), QStringLiteral("1234567890123456"),
                         QStringLiteral("123456789012345"), QStringLiteral("100000000000000"), QStringLiteral("1000000000000000"),
                         QStringLiteral("-0.5"), QStringLiteral("+3"), QStringLiteral("0.10"), QStringLiteral("0"),
                         QStringLiteral("-0.0"), QStringLiteral(".5"), QStringLiteral("99999999999999.9"), QStringLiteral("0.1234567890123456")};
    // A fixed seed, so the same 3000 texts come every run and a failure can be repeated.
    QRandomGenerator random(36);
    // Random decimal texts: one in four is negative, each has 0 to 17 whole digits, and half get a
    // point and 0 to 17 fraction digits. One in ten gets an exponent from E-20 to E19. No digits
    // at all can give "", "-" or "-.", which are not numbers.
    for (int i = 0; i < 3000; ++i) {
        QString t;
        if (random.bounded(4) == 0)
            t += u'-';
        const int whole = int(random.bounded(18));
        for (int k = 0; k < whole; ++k)
            t += QChar(u'0' + int(random.bounded(10)));
        if (random.bounded(2)) {
            t += u'.';
            const int frac = int(random.bounded(18));
            for (int k = 0; k < frac; ++k)
                t += QChar(u'0' + int(random.bounded(random.bounded(3) ? 10 : 1)));
        }
        if (random.bounded(10) == 0)
            t += QStringLiteral("E%1").arg(int(random.bounded(40)) - 20);
        texts << t;
    }
    // Each text goes into its own row's A cell as an untyped number cell: 22 hand-picked rows and
    // 3000 random ones, 3022 in all.
    QByteArray rows;
    for (int i = 0; i < texts.size(); ++i)
        rows += "<row r=\"" + QByteArray::number(i + 1) + "\"><c r=\"A" + QByteArray::number(i + 1) + "\"><v>" +
                texts.at(i).toUtf8() + "</v></c></row>";
    WorkbookSheet s;
    QString error;
    ASSERT_TRUE(ReadXlsxBytes(xlsxWith(sheetXml(rows)), s, &error, {}, 20000)) << error.toStdString();
    ASSERT_EQ(s.rows.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        bool ok = false;
        const double v = texts.at(i).toDouble(&ok);
        EXPECT_EQ(s.rows.at(i).value(0), ok ? QString::number(v, 'g', 15) : texts.at(i)) << texts.at(i).toStdString();
    }
}
