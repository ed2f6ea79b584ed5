// Grid export: every row with groups expanded, in the five formats. The workbooks are read back
// with independent readers (python3-openpyxl for .xlsx; libfreexl and python3-xlrd for .xls) and
// their cells compared.
#include "core/data_module.h"
#include "scale_link/grid_export.h"
#include "scale_link/report_grouping.h"
#include "scale_link/sales_queries.h"
#include "numeric_locale.h"
#include "test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <freexl.h>
#include <gtest/gtest.h>
#include <optional>

using namespace tmk5824;

namespace {

struct ExportRig {
    ExportRig()
    {
        // Creates the data module for 14 December 2026 inside the rig's temporary folder; the
        // Sales rows below go into its connection.
        dm.dataModuleCreate(QDate(2026, 12, 14));
        tmk::SqliteDb &db = dm.connection();
        const struct {
            const char *scale;
            int lf;
            const char *name;
            double weight, total;
        } rows[] = {
            {"10.0.0.1", 7, "Apple <red> & \"sweet\"", 1.25, 3.5},
            {"10.0.0.2", 8, "Pear", 0.5, 1},
            {"10.0.0.1", 7, "Apple", 2, 4.25},
        };
        int minute = 0;
        // Each row gets the next minute, starting at 08:00, so all sale times are distinct and
        // fall inside the day-long filter below.
        for (const auto &r : rows)
            db.exec(QStringLiteral("INSERT INTO Sales (ScaleId, Lfcode, PluName, Weight, TotalPrice, Saletime, quantity, "
                                   "WeightUnit) VALUES (?,?,?,?,?,?,1,4)"),
                    {QString::fromLatin1(r.scale), r.lf, QString::fromUtf8(r.name), r.weight, r.total,
                     QStringLiteral("2026-12-14 08:%1:00").arg(minute++, 2, 10, QLatin1Char('0'))});
        // The model is emplaced only after the rows exist, and the grouping model then takes it as
        // source. The grouping keeps a pointer, so model must outlive grouping.
        model.emplace(db, SalesReportForm::Detail);
        grouping.setSourceModel(&*model);
        SalesQueryFilter f;
        f.from = QDateTime(QDate(2026, 12, 14), QTime(0, 0));
        f.to = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59));
        // The filter spans the whole of 14 December, midnight to 23:59:59, so all three rows are
        // selected.
        EXPECT_TRUE(model->run(f, nullptr));
    }
    // Builds the export table from the grouping model rather than the raw model, so group rows and
    // footer texts are included. Each column's field name comes from the model's column list, and
    // cells take RawRole values.
    ExportTable table(const QList<int> &cols)
    {
        QStringList fields;
        for (int c : cols)
            fields << model->columns()[c].field;
        return exportTableFromModel(grouping, cols, fields, SalesQueryModel::RawRole, grouping.footerTexts());
    }
    int col(const char *field) const { return model->columnOf(QString::fromLatin1(field)); }

    // Members are built in declaration order: folder before dm (which needs its path), and model
    // before grouping. Grouping is destroyed first.
    testsupport::TempFolder folder;
    tmk::TDM dm{folder.path()};
    std::optional<SalesQueryModel> model;
    ReportGroupingModel grouping;
};

} // namespace

TEST(GridExport, ExtensionsFollowTheChosenFormat)
{
    // Filter index 0 is .xls, 1 .html, 2 .xml, 3 .txt and 4 .xlsx. An existing extension is
    // replaced rather than appended to, as .xlsx becomes .xls here.
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales"), exportFormatOfFilter(0)), QStringLiteral("/t/sales.xls"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales.xlsx"), exportFormatOfFilter(0)), QStringLiteral("/t/sales.xls"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales.htm"), exportFormatOfFilter(1)), QStringLiteral("/t/sales.html"));
    // The dot in the folder name "a.b" is not taken for an extension.
    EXPECT_EQ(exportPath(QStringLiteral("/t/a.b/sales"), exportFormatOfFilter(2)), QStringLiteral("/t/a.b/sales.xml"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales"), exportFormatOfFilter(3)), QStringLiteral("/t/sales.txt"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales"), exportFormatOfFilter(4)), QStringLiteral("/t/sales.xlsx"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales.xls"), exportFormatOfFilter(4)), QStringLiteral("/t/sales.xlsx"));
    // Five filter entries joined by four ";;" separators, with the .xls entry first to match index
    // 0.
    EXPECT_EQ(exportFilter().count(QStringLiteral(";;")), 4);
    EXPECT_TRUE(exportFilter().startsWith(QStringLiteral("Excel sheet (*.xls);;")));
}

static QString systemPython()
{
    // The system interpreter, which has the Debian readers installed.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    // Falls back to any python3 on the PATH; an empty result makes the callers fail their first
    // assertion.
    return python.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : python;
}

// Writes the grouped grid as a workbook, under the user's numeric locale when `locale` names
// one, and reads it back with openpyxl.
static void exportAndReadBack(const char *locale)
{
    const QString python = systemPython();
    ASSERT_FALSE(python.isEmpty());
    ExportRig r;
    // Rows are grouped by LF code, with ScaleId as the caption column.
    r.grouping.setCaptionColumn(r.col("ScaleId"));
    r.grouping.setGroupColumn(r.col("Lfcode"));
    const QList<int> cols{r.col("ScaleId"), r.col("Lfcode"), r.col("PluName"), r.col("Weight"), r.col("TotalPrice")};
    const QString path = r.folder.file(QStringLiteral("sales.xlsx"));
    QString error;
    bool written = false;
    {
        // The locale object lives only for this block, so only writing runs under it and reading
        // back does not.
        std::optional<testsupport::NumericLocale> user;
        if (locale) {
            user.emplace(r.folder, QString::fromLatin1(locale) + QStringLiteral(".UTF-8"), QString::fromLatin1(locale));
            // GTEST_SKIP inside this helper returns from it and marks the test skipped; the
            // calling test has nothing after the call.
            if (!user->ok())
                GTEST_SKIP() << "no " << locale << " locale can be made here (localedef and the locales package)";
        }
        written = writeExport(r.table(cols), ExportFormat::Workbook, path, &error);
    }
    ASSERT_TRUE(written) << error.toStdString();

    QProcess p;
    // The script prints one line per row with each cell's repr joined by "|" and None as an empty
    // cell, so texts come out quoted and numbers bare.
    p.start(python, {QStringLiteral("-c"), QStringLiteral(
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows(values_only=True):\n"
        "    print('|'.join('' if v is None else repr(v) for v in row))\n"), path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Group sums for LF 7 are 1.25 + 2 = 3.25 and 3.5 + 4.25 = 7.75. Footer sums are 3.75 and
    // 8.75.
    const QStringList expected{
        "'Scale IP'|'Lfcode'|'PlU Name'|'Weight'|'Total Price'",
        "'Lfcode : 7'|||3.25|7.75",                   // the group row with its sums
        "'10.0.0.1'|7|'Apple <red> & \"sweet\"'|1.25|3.5",
        "'10.0.0.1'|7|'Apple'|2|4.25",
        "'Lfcode : 8'|||0.5|1",
        "'10.0.0.2'|8|'Pear'|0.5|1",
        "3|||3.75|8.75",                                // footer: count of scales, sums
    };
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(u'\n').toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
}

TEST(GridExport, WorkbookReadBackByAnIndependentReader)
{
    exportAndReadBack(nullptr);
}

// The program takes LC_NUMERIC from the environment; under a German one the library's printf
// once wrote 3.25 as "3,25", which a spreadsheet reads as 3.
TEST(GridExport, WorkbookNumbersKeepTheirDecimalsUnderACommaLocale)
{
    exportAndReadBack("de_DE");
}

namespace {

// Every sheet of an .xls file, one line a row: texts quoted, numbers as %.15g. Numbers read by
// xlrd carry their format ("3.75 0.000"), so the decimals the grid showed are checked too.
using SheetLines = QList<QStringList>;

// Uses the same "%.15g" as the xlrd script, so both readers print numbers identically.
QString numberText(double v)
{
    return QString::asprintf("%.15g", v);
}

SheetLines readWithFreexl(const QString &path, QString *failure)
{
    SheetLines out;
    const void *handle = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // The handle is closed even when opening fails, and the failure text carries the library's
    // error code.
    const int opened = freexl_open(name.constData(), &handle);
    if (opened != FREEXL_OK) {
        *failure = QStringLiteral("freexl_open: %1").arg(opened);
        freexl_close(handle);
        return out;
    }
    unsigned sheets = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    // Each worksheet becomes one list of lines, in sheet order.
    for (unsigned s = 0; s < sheets; ++s) {
        QStringList lines;
        unsigned rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, quint16(s)) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            *failure = QStringLiteral("sheet %1 cannot be selected").arg(s);
            break;
        }
        for (unsigned r = 0; r < rows; ++r) {
            QStringList cells;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                // This break leaves only the column loop; the partial row is still appended, and
                // the caller's failure check catches it.
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) {
                    *failure = QStringLiteral("cell %1,%2 of sheet %3").arg(r).arg(c).arg(s);
                    break;
                }
                switch (v.type) {
                case FREEXL_CELL_INT: cells << numberText(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: cells << numberText(v.value.double_value); break;
                case FREEXL_CELL_TEXT:
                // Both inline and shared-string texts are quoted with ', to match the xlrd output.
                case FREEXL_CELL_SST_TEXT: cells << u'\'' + QString::fromUtf8(v.value.text_value) + u'\''; break;
                case FREEXL_CELL_NULL: cells << QString(); break;
                default: cells << QStringLiteral("?%1").arg(v.type); break;
                }
            }
            lines << cells.join(u'|');
        }
        out << lines;
    }
    freexl_close(handle);
    return out;
}

// With xlrd; `withFormats` adds each number's format.
SheetLines readWithXlrd(const QString &path, bool withFormats, QString *failure)
{
    SheetLines out;
    QProcess p;
    // formatting_info=True is needed for xf_list and format_map. Each sheet starts with a "#sheet"
    // line, and argv[2] is "1" when each number should be followed by its format string.
    p.start(systemPython(), {QStringLiteral("-c"), QStringLiteral(
        "import sys, xlrd\n"
        "book = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
        "out = sys.stdout.buffer\n"
        "for sheet in book.sheets():\n"
        "    out.write(b'#sheet\\n')\n"
        "    for r in range(sheet.nrows):\n"
        "        cells = []\n"
        "        for c in range(sheet.ncols):\n"
        "            cell = sheet.cell(r, c)\n"
        "            if cell.ctype == xlrd.XL_CELL_TEXT:\n"
        "                cells.append(\"'\" + cell.value + \"'\")\n"
        "            elif cell.ctype == xlrd.XL_CELL_NUMBER:\n"
        "                text = '%.15g' % cell.value\n"
        "                if sys.argv[2] == '1':\n"
        "                    text += ' ' + book.format_map[book.xf_list[cell.xf_index].format_key].format_str\n"
        "                cells.append(text)\n"
        "            else:\n"
        "                cells.append('')\n"
        "        out.write('|'.join(cells).encode('utf-8') + b'\\n')\n"), path,
        withFormats ? QStringLiteral("1") : QStringLiteral("0")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *failure = QString::fromUtf8(p.readAllStandardError());
        return out;
    }
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        // A "#sheet" marker starts a new sheet; empty lines and any lines before the first marker
        // are dropped.
        if (line == QLatin1String("#sheet"))
            out.emplace_back();
        else if (!out.isEmpty() && !line.isEmpty())
            out.back() << line;
    }
    return out;
}

QStringList withoutFormats(QStringList lines)
{
    for (QString &line : lines) {
        // Cells that do not start with ' are numbers or empty; for them only the text before the
        // first space is kept, so "3.25 0.000" becomes "3.25". Texts keep their spaces.
        QStringList cells = line.split(u'|');
        for (QString &c : cells)
            if (!c.startsWith(u'\''))
                c = c.section(u' ', 0, 0);
        line = cells.join(u'|');
    }
    return lines;
}

} // namespace

// The .xls sheet of the grouped grid, under the user's numeric locale when `locale` names one,
// read back cell for cell by two readers.
static void exportSheetAndReadBack(const char *locale)
{
    ASSERT_FALSE(systemPython().isEmpty());
    ExportRig r;
    r.grouping.setCaptionColumn(r.col("ScaleId"));
    r.grouping.setGroupColumn(r.col("Lfcode"));
    const QList<int> cols{r.col("ScaleId"), r.col("Lfcode"), r.col("PluName"), r.col("Weight"), r.col("TotalPrice")};
    const QString path = r.folder.file(QStringLiteral("sales.xls"));
    QString error;
    bool written = false;
    {
        std::optional<testsupport::NumericLocale> user;
        if (locale) {
            user.emplace(r.folder, QString::fromLatin1(locale) + QStringLiteral(".UTF-8"), QString::fromLatin1(locale));
            if (!user->ok())
                GTEST_SKIP() << "no " << locale << " locale can be made here (localedef and the locales package)";
        }
        // Filter index 0 gives the .xls sheet format.
        written = writeExport(r.table(cols), exportFormatOfFilter(0), path, &error);
    }
    ASSERT_TRUE(written) << error.toStdString();

    // Each number is followed by its format. Group and footer sums carry fixed decimals, while
    // plain values keep their stored decimals (1.25 shows 0.00, 0.5 shows 0.0).
    const QStringList expected{
        "'Scale IP'|'Lfcode'|'PlU Name'|'Weight'|'Total Price'",
        "'Lfcode : 7'|||3.25 0.000|7.75 0.00",                  // the group row with its sums
        // Weights have no format of their own: each shows, and keeps, the decimals it is stored with.
        "'10.0.0.1'|7 0|'Apple <red> & \"sweet\"'|1.25 0.00|3.5 0.0",
        "'10.0.0.1'|7 0|'Apple'|2 0|4.25 0.00",
        "'Lfcode : 8'|||0.5 0.000|1 0",
        "'10.0.0.2'|8 0|'Pear'|0.5 0.0|1 0",
        "3 0|||3.75 0.000|8.75 0.00",                           // footer: count of scales, sums
    };
    QString failure;
    const SheetLines xlrd = readWithXlrd(path, true, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(xlrd.size(), 1);
    EXPECT_EQ(xlrd[0], expected) << xlrd[0].join(u'\n').toStdString();
    const SheetLines freexl = readWithFreexl(path, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(freexl.size(), 1);
    // freexl reports no formats, so it is compared against the same lines with the formats
    // stripped.
    EXPECT_EQ(freexl[0], withoutFormats(expected)) << freexl[0].join(u'\n').toStdString();
}

TEST(GridExport, SheetReadBackCellForCellByTwoReaders)
{
    exportSheetAndReadBack(nullptr);
}

TEST(GridExport, SheetNumbersKeepTheirDecimalsUnderACommaLocale)
{
    exportSheetAndReadBack("de_DE");
}

// A grid longer than a sheet goes on on a second sheet that starts with the header row again;
// no row is lost or doubled at the seam. The texts are all different, so the shared-string
// table runs over many records, and one long text of wide characters is split between two.
TEST(GridExport, SheetLongerThanOneSheetContinuesOnTheNext)
{
    testsupport::TempFolder folder;
    ExportTable t;
    t.fields = QStringList{"No", "Name"};
    t.headers = QStringList{"No", "Name"};
    // 65,538 rows: the first sheet takes the header and rows 0 to 65,534, and the second takes the
    // header again and rows 65,535 to 65,537.
    const int rows = 65535 + 3;   // one sheet holds the header and 65,535 rows
    const QString longText = QString(6000, QChar(0x0915)) + QStringLiteral("end");
    t.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ExportRow row;
        // The number column carries i as its raw value, while the name column's raw value is an
        // empty QString.
        row.cells << ExportCell{QString::number(i), i}
                  << ExportCell{i == 5000 ? longText : QStringLiteral("Item %1").arg(i), QString()};
        t.rows << row;
    }
    const QString path = folder.file(QStringLiteral("long.xls"));
    QString error;
    ASSERT_TRUE(writeExport(t, ExportFormat::Sheet, path, &error)) << error.toStdString();

    QStringList expectedFirst{"'No'|'Name'"}, expectedSecond{"'No'|'Name'"};
    for (int i = 0; i < rows; ++i)
        (i < 65535 ? expectedFirst : expectedSecond)
            << QStringLiteral("%1|'%2'").arg(i).arg(i == 5000 ? longText : QStringLiteral("Item %1").arg(i));

    QString failure;
    const SheetLines freexl = readWithFreexl(path, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(freexl.size(), 2);
    // 65,536 lines: the header plus 65,535 rows.
    EXPECT_EQ(freexl[0].size(), 65536);
    // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print two 65,536-line lists.
    EXPECT_TRUE(freexl[0] == expectedFirst);
    EXPECT_EQ(freexl[1], expectedSecond);

    const SheetLines xlrd = readWithXlrd(path, false, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(xlrd.size(), 2);
    EXPECT_TRUE(xlrd[0] == expectedFirst);
    EXPECT_EQ(xlrd[1], expectedSecond);
}

TEST(GridExport, HtmlXmlAndTextHoldEveryRowEscaped)
{
    ExportRig r;
    const QList<int> cols{r.col("ScaleId"), r.col("PluName"), r.col("Weight")};
    const ExportTable t = r.table(cols);
    ASSERT_EQ(t.rows.size(), 3);
    QString error;
    const QString html = r.folder.file(QStringLiteral("s.html")), xml = r.folder.file(QStringLiteral("s.xml")),
                  txt = r.folder.file(QStringLiteral("s.txt"));
    ASSERT_TRUE(writeExport(t, ExportFormat::Html, html, &error));
    ASSERT_TRUE(writeExport(t, ExportFormat::Xml, xml, &error));
    ASSERT_TRUE(writeExport(t, ExportFormat::Text, txt, &error));

    const QByteArray h = r.folder.read(QStringLiteral("s.html"));
    EXPECT_TRUE(h.contains("<td>Apple &lt;red&gt; &amp; &quot;sweet&quot;</td>"));
    // Four <tr> tags for the three data rows.
    EXPECT_EQ(h.count("<tr>"), 4);

    QXmlStreamReader x(r.folder.read(QStringLiteral("s.xml")));
    QStringList names, weights;
    QString footerWeight;
    // Once a Footer element starts, every later Weight counts as the footer's. PluName is
    // collected only before the footer.
    bool inFooter = false;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == QLatin1String("Footer"))
            inFooter = true;
        else if (x.name() == QLatin1String("PluName") && !inFooter)
            names << x.readElementText();
        else if (x.name() == QLatin1String("Weight"))
            (inFooter ? footerWeight : weights.emplace_back()) = x.readElementText();
    }
    ASSERT_FALSE(x.hasError()) << x.errorString().toStdString();
    EXPECT_EQ(names, (QStringList{"Apple <red> & \"sweet\"", "Pear", "Apple"}));
    // As the grid shows them: as stored (the column has no format), the footer with its own.
    EXPECT_EQ(weights, (QStringList{"1.25", "0.5", "2"}));
    EXPECT_EQ(footerWeight, QStringLiteral("3.750"));

    const QList<QByteArray> lines = r.folder.read(QStringLiteral("s.txt")).split('\n');
    EXPECT_EQ(lines[0], "Scale IP\tPlU Name\tWeight\r");
    EXPECT_EQ(lines[2], "10.0.0.2\tPear\t0.5\r");
    EXPECT_EQ(lines[4], "3\t\t3.750\r");
}

TEST(GridExport, UnwritablePlaceIsReported)
{
    ExportRig r;
    const ExportTable t = r.table({r.col("ScaleId")});
    // The missing/dir folder does not exist, so every format must fail and fill in the error text;
    // the extension comes from exportExtension for each format.
    for (ExportFormat f : {ExportFormat::Workbook, ExportFormat::Text, ExportFormat::Sheet}) {
        QString error;
        EXPECT_FALSE(writeExport(t, f, r.folder.file(QStringLiteral("missing/dir/out.") + exportExtension(f)), &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
