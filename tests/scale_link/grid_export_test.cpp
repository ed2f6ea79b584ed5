// Grid export: every row with groups expanded, in the four formats. The workbook is read back
// with an independent reader (python3-openpyxl) and its cells compared.
#include "core/data_module.h"
#include "scale_link/grid_export.h"
#include "scale_link/report_grouping.h"
#include "scale_link/sales_queries.h"
#include "numeric_locale.h"
#include "test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <optional>

using namespace tmk5824;

namespace {

struct ExportRig {
    ExportRig()
    {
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
        for (const auto &r : rows)
            db.exec(QStringLiteral("INSERT INTO Sales (ScaleId, Lfcode, PluName, Weight, TotalPrice, Saletime, quantity, "
                                   "WeightUnit) VALUES (?,?,?,?,?,?,1,4)"),
                    {QString::fromLatin1(r.scale), r.lf, QString::fromUtf8(r.name), r.weight, r.total,
                     QStringLiteral("2026-12-14 08:%1:00").arg(minute++, 2, 10, QLatin1Char('0'))});
        model.emplace(db, SalesReportForm::Detail);
        grouping.setSourceModel(&*model);
        SalesQueryFilter f;
        f.from = QDateTime(QDate(2026, 12, 14), QTime(0, 0));
        f.to = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59));
        EXPECT_TRUE(model->run(f, nullptr));
    }
    ExportTable table(const QList<int> &cols)
    {
        QStringList fields;
        for (int c : cols)
            fields << model->columns()[c].field;
        return exportTableFromModel(grouping, cols, fields, SalesQueryModel::RawRole, grouping.footerTexts());
    }
    int col(const char *field) const { return model->columnOf(QString::fromLatin1(field)); }

    testsupport::TempFolder folder;
    tmk::TDM dm{folder.path()};
    std::optional<SalesQueryModel> model;
    ReportGroupingModel grouping;
};

} // namespace

TEST(GridExport, ExtensionsFollowTheChosenFormat)
{
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales"), exportFormatOfFilter(0)), QStringLiteral("/t/sales.xlsx"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales.xls"), exportFormatOfFilter(0)), QStringLiteral("/t/sales.xlsx"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales.htm"), exportFormatOfFilter(1)), QStringLiteral("/t/sales.html"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/a.b/sales"), exportFormatOfFilter(2)), QStringLiteral("/t/a.b/sales.xml"));
    EXPECT_EQ(exportPath(QStringLiteral("/t/sales"), exportFormatOfFilter(3)), QStringLiteral("/t/sales.txt"));
    EXPECT_EQ(exportFilter().count(QStringLiteral(";;")), 3);
}

// Writes the grouped grid as a workbook, under the user's numeric locale when `locale` names
// one, and reads it back with openpyxl.
static void exportAndReadBack(const char *locale)
{
    // The system interpreter, which has the Debian reader installed.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty());
    ExportRig r;
    r.grouping.setCaptionColumn(r.col("ScaleId"));
    r.grouping.setGroupColumn(r.col("Lfcode"));
    const QList<int> cols{r.col("ScaleId"), r.col("Lfcode"), r.col("PluName"), r.col("Weight"), r.col("TotalPrice")};
    const QString path = r.folder.file(QStringLiteral("sales.xlsx"));
    QString error;
    bool written = false;
    {
        std::optional<testsupport::NumericLocale> user;
        if (locale) {
            user.emplace(r.folder, QString::fromLatin1(locale) + QStringLiteral(".UTF-8"), QString::fromLatin1(locale));
            if (!user->ok())
                GTEST_SKIP() << "no " << locale << " locale can be made here (localedef and the locales package)";
        }
        written = writeExport(r.table(cols), ExportFormat::Workbook, path, &error);
    }
    ASSERT_TRUE(written) << error.toStdString();

    QProcess p;
    p.start(python, {QStringLiteral("-c"), QStringLiteral(
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows(values_only=True):\n"
        "    print('|'.join('' if v is None else repr(v) for v in row))\n"), path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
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
    EXPECT_EQ(h.count("<tr>"), 4);

    QXmlStreamReader x(r.folder.read(QStringLiteral("s.xml")));
    QStringList names, weights;
    QString footerWeight;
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
    // As the grid shows them: with the decimals of the column's footer.
    EXPECT_EQ(weights, (QStringList{"1.250", "0.500", "2.000"}));
    EXPECT_EQ(footerWeight, QStringLiteral("3.750"));

    const QList<QByteArray> lines = r.folder.read(QStringLiteral("s.txt")).split('\n');
    EXPECT_EQ(lines[0], "Scale IP\tPlU Name\tWeight\r");
    EXPECT_EQ(lines[2], "10.0.0.2\tPear\t0.500\r");
    EXPECT_EQ(lines[4], "3\t\t3.750\r");
}

TEST(GridExport, UnwritablePlaceIsReported)
{
    ExportRig r;
    const ExportTable t = r.table({r.col("ScaleId")});
    for (ExportFormat f : {ExportFormat::Workbook, ExportFormat::Text}) {
        QString error;
        EXPECT_FALSE(writeExport(t, f, r.folder.file(QStringLiteral("missing/dir/out.") + exportExtension(f)), &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
