// The detail report queries: filters with bound values, the DALVEY status, footers, reading in
// steps, grouping, and bad databases. Run on temp databases, some filled by a real upload.
#include "core/data_module.h"
#include "scale_link/report_grouping.h"
#include "scale_link/sales_queries.h"
#include "test_support.h"
#include "uploaded_sales.h"

#include <QColor>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Holds a temp folder, a data module on it and a pointer to its connection. The folder is declared
// first, so its path exists when dm is initialized, and it is destroyed after dm.
struct SalesDb {
    SalesDb()
    {
        dm.dataModuleCreate(QDate(2026, 12, 14));
        db = &dm.connection();
    }
    // Inserts one sale with quantity 1. The pack and error weights default to empty QVariants, and
    // the unit defaults to 4, which the detail form shows as "kg".
    void add(const char *scale, int lf, const char *name, double weight, double total, const char *time,
             QVariant pack = {}, QVariant error = {}, int unit = 4)
    {
        db->exec(QStringLiteral("INSERT INTO Sales (ScaleId, Lfcode, PluName, Weight, TotalPrice, Saletime, quantity, "
                                "WeightUnit, PackWeight, ErrorWeight) VALUES (?,?,?,?,?,?,1,?,?,?)"),
                 {QString::fromLatin1(scale), lf, QString::fromUtf8(name), weight, total, QString::fromLatin1(time), unit,
                  pack, error});
    }
    testsupport::TempFolder folder;
    tmk::TDM dm{folder.path()};
    tmk::SqliteDb *db = nullptr;
};

// Runs from midnight to 23:59:59 of the day; unlike the text report, a row at the end second is
// found here.
SalesQueryFilter day(const QDate &d = QDate(2026, 12, 14))
{
    SalesQueryFilter f;
    f.from = QDateTime(d, QTime(0, 0));
    f.to = QDateTime(d, QTime(23, 59, 59));
    return f;
}

// Reads the display text of one column for each row the model has loaded so far, which can be
// fewer rows than the query found.
QStringList column(const QAbstractItemModel &m, int col)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r, col)).toString();
    return out;
}

} // namespace

TEST(SalesQueries, DetailFiltersBindTheUsersText)
{
    SalesDb s;
    s.add("10.0.0.1", 5, "Apple", 1.5, 3, "2026-12-14 00:00:00");
    s.add("110.0.2.3", 6, "O'Brien's 100%", 2, 4, "2026-12-14 23:59:59");   // the end second is in
    s.add("10.1.0.1", 7, "Pear_x", 0.5, 1, "2026-12-14 12:00:00");
    s.add("10.0.0.1", 8, "Plum", 9, 9, "2026-12-15 00:00:00");
    // Only the first three sales fall on the 14th; LF 8 is at the next midnight.
    SalesQueryModel m(*s.db, SalesReportForm::Detail);
    const int lf = m.columnOf(QStringLiteral("Lfcode"));
    const struct {
        const char *scale, *name, *lfStart, *lfEnd;
        QStringList lfs;
    } cases[] = {
        {"", "", "", "", {"5", "6", "7"}},
        {" 10.0 ", "", "", "", {"5", "6"}},                 // part of the address
        {"", "'", "", "", {"6"}},                           // a quote is text
        {"", "%", "", "", {"5", "6", "7"}},                 // '%' keeps its pattern meaning
        {"", "100%", "", "", {"6"}},
        {"", "r_x", "", "", {"7"}},                         // and '_'
        {"", "'; DROP TABLE Sales; --", "", "", {}},
        {"", "", "6", "", {"5", "6", "7"}},                 // one LF edit: no LF range
        {"", "", "6", "7", {"6", "7"}},
    };
    for (const auto &c : cases) {
        SalesQueryFilter f = day();
        f.scale = QString::fromLatin1(c.scale);
        f.pluName = QString::fromLatin1(c.name);
        f.lfStart = QString::fromLatin1(c.lfStart);
        f.lfEnd = QString::fromLatin1(c.lfEnd);
        QString error;
        ASSERT_TRUE(m.run(f, &error)) << error.toStdString();
        QStringList got = column(m, lf);
        got.sort();
        EXPECT_EQ(got, c.lfs) << c.scale << "|" << c.name;
    }
    // The table still holds its four rows after the name that looked like SQL.
    EXPECT_EQ(s.db->scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 4);
    // Footer: count of scales, sums of weight and price.
    ASSERT_TRUE(m.run(day(), nullptr));
    // Three matching rows from three scales give the ScaleId footer 3 and weights 1.5 + 2 + 0.5 =
    // 4.0, and the LF column gets no footer. Sale times are shown to the minute, and unit 4 is
    // shown as "kg".
    EXPECT_EQ(m.footer()[m.columnOf(QStringLiteral("ScaleId"))].toInt(), 3);
    EXPECT_DOUBLE_EQ(m.footer()[m.columnOf(QStringLiteral("Weight"))].toDouble(), 4.0);
    EXPECT_TRUE(m.footer()[lf].isNull());
    EXPECT_EQ(m.data(m.index(0, m.columnOf(QStringLiteral("Saletime")))).toString(), QStringLiteral("2026-12-14 00:00"));
    EXPECT_EQ(m.data(m.index(0, m.columnOf(QStringLiteral("UnitName")))).toString(), QStringLiteral("kg"));
}

// The LF code range takes codes up to [PLU] LfcodeLen nines.
TEST(SalesQueries, TheLfCodeRangeReachesTheLfCodeLength)
{
    SalesDb s;
    s.add("10.0.0.1", 5, "Apple", 1.5, 3, "2026-12-14 08:00:00");
    s.add("10.0.0.1", 1234567, "Pear", 1, 2, "2026-12-14 09:00:00");
    SalesQueryModel m(*s.db, SalesReportForm::Detail);
    const int lf = m.columnOf(QStringLiteral("Lfcode"));
    struct Case {
        int lfcodeLen;
        const char *lfStart, *lfEnd;
        bool ok;
        QStringList lfs;
        const char *error;
    };
    const Case cases[] = {
        {7, "0", "9999999", true, {"1234567", "5"}, ""},
        {7, "1000000", "9999999", true, {"1234567"}, ""},
        {7, "0", "10000000", false, {}, "An LF code must be a number from 0 to 9999999."},
        {6, "0", "999999", true, {"5"}, ""},
        {6, "0", "1000000", false, {}, "An LF code must be a number from 0 to 999999."},
    };
    // With length 7 the end may be 9999999, so LF 1234567 is found. With length 6 the range ends
    // at 999999, so 1234567 is out and 1000000 is rejected with a message naming the limit. A
    // rejected run leaves no rows.
    for (const Case &c : cases) {
        SalesQueryFilter f = day();
        f.lfcodeLen = c.lfcodeLen;
        f.lfStart = QLatin1String(c.lfStart);
        f.lfEnd = QLatin1String(c.lfEnd);
        QString error;
        EXPECT_EQ(m.run(f, &error), c.ok) << c.lfcodeLen << " " << c.lfEnd;
        EXPECT_EQ(error, QLatin1String(c.error));
        QStringList got = column(m, lf);
        got.sort();
        EXPECT_EQ(got, c.lfs) << c.lfcodeLen << " " << c.lfEnd;
    }
}

TEST(SalesQueries, BadFiltersAndDatabasesGiveAMessageAndNoRows)
{
    SalesDb s;
    s.add("10.0.0.1", 5, "Apple", 1.5, 3, "2026-12-14 08:00:00");
    SalesQueryModel m(*s.db, SalesReportForm::Detail);
    // Swapping the dates puts the end before the start.
    SalesQueryFilter reversed = day();
    std::swap(reversed.from, reversed.to);
    SalesQueryFilter tooBig = day();
    // With the default LF code length, 1000000 is rejected as well.
    tooBig.lfStart = QStringLiteral("0");
    tooBig.lfEnd = QStringLiteral("1000000");
    SalesQueryFilter backwards = day();
    backwards.lfStart = QStringLiteral("9");
    backwards.lfEnd = QStringLiteral("5");
    {
        QString error;
        EXPECT_FALSE(m.run(tooBig, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(m.rowCount(), 0);
    }
    // A start after the end finds nothing, without a message.
    for (const SalesQueryFilter &f : {reversed, backwards}) {
        QString error;
        ASSERT_TRUE(m.run(day(), &error));
        EXPECT_EQ(m.rowCount(), 1);
        EXPECT_TRUE(m.run(f, &error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(m.rowCount(), 0);
        EXPECT_EQ(m.footer().value(m.columnOf(QStringLiteral("ScaleId"))).toInt(), 0);
    }

    // An empty database file, and one of an older layout.
    testsupport::TempFolder t;
    // For a database file with no tables, the run fails with a message naming the missing Sales
    // table.
    tmk::SqliteDb empty;
    empty.open(t.file(QStringLiteral("empty.db")));
    SalesQueryModel e(empty, SalesReportForm::Detail);
    QString error;
    EXPECT_FALSE(e.run(day(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no table Sales"))) << error.toStdString();
    // The older layout's Sales table has no PackWeight or ErrorWeight column.
    empty.exec(QStringLiteral("CREATE TABLE Sales (ID INTEGER PRIMARY KEY, ScaleId varchar(30), User integer, Lfcode integer, "
                              "PluName varchar(40), UnitPrice DECIMAL, WeightUnit integer, TotalPrice DECIMAL, Weight DECIMAL, "
                              "Saletime datetime, OnlineTime datetime, rebate integer, quantity integer, Clerk integer)"));
    fillWeightUnitTable(empty);
    EXPECT_TRUE(e.run(day(), &error)) << error.toStdString();   // the default form reads no later column
    // The ZUDUZIVED detail form needs the later columns, so it reports the older layout instead.
    SalesQueryModel z(empty, SalesReportForm::ZuduzivedDetail);
    EXPECT_FALSE(z.run(day(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("older layout"))) << error.toStdString();

    // A database another program holds locked.
    tmk::SqliteDb locked;
    // One connection is opened with a second argument of 50 while another holds an exclusive
    // transaction. The run fails with a "locked" message and works again after the rollback.
    locked.open(s.dm.databasePath(), 50);
    tmk::SqliteDb holder;
    holder.open(s.dm.databasePath());
    holder.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    SalesQueryModel l(locked, SalesReportForm::Detail);
    EXPECT_FALSE(l.run(day(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    holder.exec(QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(l.run(day(), &error)) << error.toStdString();
}

TEST(SalesQueries, DalveyStatusRedRowsAndWeightChoice)
{
    SalesDb s;
    // Each row gives weight, pack weight (the standard) and error weight (the tolerance).
    s.add("a", 1, "ok", 1.0, 1, "2026-12-14 08:00:00", 1.0, 0.1);
    s.add("a", 2, "no standard", 1.0, 1, "2026-12-14 08:01:00", 0.0, 0.1);
    s.add("a", 3, "heavy", 1.2, 1, "2026-12-14 08:02:00", 1.0, 0.1);
    s.add("a", 4, "no tolerance, exact", 1.0, 1, "2026-12-14 08:03:00", 1.0, QVariant());
    s.add("a", 5, "missing standard", 1.0, 1, "2026-12-14 08:04:00", QVariant(), QVariant());
    s.add("a", 6, "on the edge", 0.9, 1, "2026-12-14 08:05:00", 1.0, 0.1);
    SalesQueryModel m(*s.db, SalesReportForm::Dalvey);
    const int lf = m.columnOf(QStringLiteral("Lfcode")), status = m.columnOf(QStringLiteral("Status"));
    ASSERT_TRUE(m.run(day(), nullptr));
    ASSERT_EQ(m.rowCount(), 6);
    // 1.0 against 1.0 ± 0.1 is normal, and a zero or missing standard is abnormal. 1.2 is beyond
    // 1.1, so it is abnormal; no tolerance with an exact match is normal; and 0.9, on the lower
    // edge, still counts as normal.
    const QStringList expected{"Normal", "Abnormal", "Abnormal", "Normal", "Abnormal", "Normal"};
    EXPECT_EQ(column(m, status), expected);
    for (int r = 0; r < 6; ++r) {
        const bool red = expected[r] == QLatin1String("Abnormal");
        // The abnormal flag is read from column 0 and the red background from column 3, so both
        // show on cells outside the Status column.
        EXPECT_EQ(m.data(m.index(r, 0), SalesQueryModel::AbnormalRole).toBool(), red) << r;
        EXPECT_EQ(m.data(m.index(r, 3), Qt::BackgroundRole).value<QColor>() == QColor(Qt::red), red) << r;
    }
    SalesQueryFilter f = day();
    // The weight check filters on the same status: errors are LF 2, 3 and 5, and normal rows are
    // 1, 4 and 6.
    f.check = WeightCheck::WeightError;
    ASSERT_TRUE(m.run(f, nullptr));
    EXPECT_EQ(column(m, lf), (QStringList{"2", "3", "5"}));
    f.check = WeightCheck::Normal;
    ASSERT_TRUE(m.run(f, nullptr));
    EXPECT_EQ(column(m, lf), (QStringList{"1", "4", "6"}));
}

TEST(SalesQueries, RowsComeInStepsAndGroupWithSums)
{
    SalesDb s;
    {
        tmk::Transaction t(*s.db);
        // LF codes cycle through 100, 101 and 102, so 100 gets 334 rows and the others 333 each;
        // all 1000 rows go in one transaction.
        for (int i = 0; i < 1000; ++i)
            s.add(i % 2 ? "odd" : "even", 100 + i % 3, "x", 0.5, 2, "2026-12-14 08:00:00");
        t.commit();
    }
    SalesQueryModel m(*s.db, SalesReportForm::Detail);
    ReportGroupingModel g;
    g.setSourceModel(&m);
    ASSERT_TRUE(m.run(day(), nullptr));
    // The first run loads fewer than all the rows, while resultSize already counts the full 1000.
    EXPECT_LT(g.rowCount(), 1000);
    EXPECT_TRUE(g.canFetchMore({}));
    EXPECT_EQ(m.resultSize(), 1000);
    // A report with rows still to read holds no lock: the upload's connection can write.
    {
        tmk::SqliteDb writer;
        writer.open(s.dm.databasePath(), 100);
        tmk::Transaction t(writer);
        // The row is dated the 13th, so it stays outside the day and the counts below stay at
        // 1000.
        writer.exec(QStringLiteral("INSERT INTO Sales (ScaleId, Saletime) VALUES ('w', '2026-12-13 08:00:00')"));
        EXPECT_NO_THROW(t.commit());
    }
    // Fetches in steps until nothing is left: 1000 rows at 0.5 give the weight footer 500.000, and
    // the ScaleId footer counts rows.
    while (g.canFetchMore({}))
        g.fetchMore({});
    EXPECT_EQ(g.rowCount(), 1000);
    EXPECT_EQ(g.footerTexts()[m.columnOf(QStringLiteral("Weight"))], QStringLiteral("500.000"));
    EXPECT_EQ(g.footerTexts()[m.columnOf(QStringLiteral("ScaleId"))], QStringLiteral("1000"));

    ASSERT_TRUE(m.run(day(), nullptr));   // again in steps, then grouped: every row is read
    const int lf = m.columnOf(QStringLiteral("Lfcode"));
    // Group captions go into column 1 and rows are grouped by LF code, which makes the model read
    // every row first. This gives three groups, with LF 100 holding 334 rows and 334 × 0.5 =
    // 167.000.
    g.setCaptionColumn(1);
    g.setGroupColumn(lf);
    ASSERT_EQ(g.rowCount(), 3);
    const QModelIndex first = g.index(0, 0);
    EXPECT_EQ(g.rowCount(first), 334);
    EXPECT_TRUE(g.data(first, ReportGroupingModel::GroupRowRole).toBool());
    EXPECT_EQ(g.data(g.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Lfcode : 100"));
    EXPECT_EQ(g.data(g.index(0, m.columnOf(QStringLiteral("Weight"))), Qt::DisplayRole).toString(), QStringLiteral("167.000"));
    EXPECT_EQ(g.data(g.index(2, m.columnOf(QStringLiteral("quantity"))), Qt::DisplayRole).toString(), QStringLiteral("333"));
    // Row 5 under the second group is an LF 101 row.
    EXPECT_EQ(g.data(g.index(5, lf, g.index(1, 0))).toString(), QStringLiteral("101"));
    // Passing -1 removes the grouping, and the flat 1000 rows return.
    g.setGroupColumn(-1);
    EXPECT_EQ(g.rowCount(), 1000);
}

// Each edition's forms over the rows that an upload from the simulated scale stored. The
// simulated scale sends records of the default layout only; the DALVEY form reads the same
// Sales table, filled here by the default upload.
TEST(SalesQueries, FormsReadWhatTheUploadStoredInEveryEdition)
{
    const QDate today = QDate::currentDate();
    const struct {
        SalesEdition edition;
        QList<SalesReportForm> forms;
    } editions[] = {
        {SalesEdition::Default, {SalesReportForm::Detail, SalesReportForm::Dalvey}},
        {SalesEdition::Zuduzived, {SalesReportForm::ZuduzivedDetail, SalesReportForm::GstTotal}},
    };
    // Each edition uploads through its own UploadedSales, numbered 141 and 142.
    int net = 141;
    for (const auto &e : editions) {
        UploadedSales u(net++);
        QList<scalesim::SaleSpec> sales;
        // Five sales, LF 200 to 204, are made at 09:00 to 09:04 today.
        for (int i = 0; i < 5; ++i)
            sales << UploadedSales::sale(200 + i, 1, 100 * (i + 1), 250, QDateTime(today, QTime(9, i)));
        ASSERT_TRUE(u.upload(sales, e.edition)) << int(e.edition);
        tmk::SqliteDb &db = u.dm.connection();
        for (SalesReportForm form : e.forms) {
            // The GST total form reads SalesMaster and the other forms read Sales; each form is
            // compared, after fetching all rows, with the rows actually stored in its table.
            const QString table = form == SalesReportForm::GstTotal ? QStringLiteral("SalesMaster") : QStringLiteral("Sales");
            const int stored = db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
            SalesQueryModel m(db, form);
            QString error;
            SalesQueryFilter f = day(today);
            ASSERT_TRUE(m.run(f, &error)) << error.toStdString();
            m.fetchAll();
            EXPECT_EQ(m.rowCount(), stored) << int(form);
            if (form != SalesReportForm::GstTotal) {
                EXPECT_EQ(stored, 5) << int(form);
                // The ScaleId column shows the uploading scale's address.
                EXPECT_EQ(m.data(m.index(0, m.columnOf(QStringLiteral("ScaleId"))), Qt::DisplayRole).toString(), u.address);
            }
        }
    }
}

TEST(SalesQueries, NumberFormatsOfCellsAndFooters)
{
    // The formats the forms give their columns.
    const struct {
        const char *format;
        double value;
        const char *shown;
    } formats[] = {
        {"0.00;-,0.00", -1234.5, "-1,234.50"},       // negative amounts keep their thousands
        {"0.00;-,0.00", -1234567.891, "-1,234,567.89"},
        {"0.00;-,0.00", -999.99, "-999.99"},
        {"0.00;-,0.00", 1234.5, "1234.50"},
        {"0.00;-,0.00", -0.001, "0.00"},              // never "-0.00"
        {"0.000;-,0.000", -2500, "-2,500.000"},
        {"0.00;-0.00", -1234.5, "-1234.50"},
        {"0.000", 1.25, "1.250"},
        {"0", 3, "3"},
        {"", 0.25, "0.25"},                           // no format: as stored
        {"", -1234.5, "-1234.5"},
    };
    // In "positive;negative" formats, a comma in the negative part adds thousands separators,
    // while the positive part has none ("1234.50"). A value that rounds to zero loses its sign,
    // and an empty format shows the number as stored.
    for (const auto &f : formats)
        EXPECT_EQ(formatReportValue(f.value, QLatin1String(f.format)), QLatin1String(f.shown)) << f.format << " " << f.value;

    // Cells and footers as the forms show them: the default form's weights as stored under a
    // "0.000" footer; the ZUDUZIVED total price and the GST pre-tax amount in money cells over a
    // footer in the grid's default format; the other money footers "0.00".
    SalesDb s;
    s.add("10.0.0.1", 5, "Apple", 0.25, 1.5, "2026-12-14 08:00:00");
    s.add("10.0.0.1", 6, "Pear", 1.1, 2, "2026-12-14 09:00:00");
    s.db->exec(QStringLiteral("INSERT INTO SalesMaster (ScaleIp, TickNo, Saletime, TotalMoney, CGSTMoney, SGSTMoney, "
                              "RoundingMoney, Weight) VALUES ('10.0.0.1', '7', '2026-12-14 08:00:00', -1234.5, 1, 1, 0, -2500)"));
    s.db->exec(QStringLiteral("INSERT INTO SalesMaster (ScaleIp, TickNo, Saletime, TotalMoney, CGSTMoney, SGSTMoney, "
                              "RoundingMoney, Weight) VALUES ('10.0.0.1', '8', '2026-12-14 09:00:00', 4, 0.5, 0.5, 0, 1)"));
    struct Shown {
        SalesReportForm form;
        const char *field;
        QStringList cells;
        const char *footer;
    };
    // Detail keeps stored weights and prices in its cells. ZUDUZIVED formats the cells but sums
    // the price in the default format (1.5 + 2 = 3.5). GST TotalMoney sums to -1234.5 + 4 =
    // -1230.5, CGST to 1 + 0.5 = 1.50, and Weight has no footer. AfterTaxAmount is TotalMoney plus
    // CGST and SGST here (-1234.5 + 1 + 1 = -1232.50 and 4 + 0.5 + 0.5 = 5.00), summing to
    // -1227.50 without separators.
    const Shown cases[] = {
        {SalesReportForm::Detail, "Weight", {"0.25", "1.1"}, "1.350"},
        {SalesReportForm::Detail, "TotalPrice", {"1.5", "2"}, "3.5"},
        {SalesReportForm::ZuduzivedDetail, "TotalPrice", {"1.50", "2.00"}, "3.5"},
        {SalesReportForm::ZuduzivedDetail, "Weight", {"0.250", "1.100"}, "1.350"},
        {SalesReportForm::GstTotal, "TotalMoney", {"-1,234.50", "4.00"}, "-1230.5"},
        {SalesReportForm::GstTotal, "CGSTMoney", {"1.00", "0.50"}, "1.50"},
        {SalesReportForm::GstTotal, "Weight", {"-2,500.000", "1.000"}, ""},
        {SalesReportForm::GstTotal, "AfterTaxAmount", {"-1,232.50", "5.00"}, "-1227.50"},
    };
    for (const Shown &c : cases) {
        SalesQueryModel m(*s.db, c.form);
        // Footers come from the grouping model laid over the query model, as a form shows them.
        ReportGroupingModel g;
        g.setSourceModel(&m);
        QString error;
        ASSERT_TRUE(m.run(day(), &error)) << error.toStdString();
        m.fetchAll();
        const int col = m.columnOf(QLatin1String(c.field));
        // columnOf gives a negative number for a field the form lacks.
        ASSERT_GE(col, 0) << c.field;
        EXPECT_EQ(column(m, col), c.cells) << int(c.form) << " " << c.field;
        EXPECT_EQ(g.footerTexts().value(col), QLatin1String(c.footer)) << int(c.form) << " " << c.field;
    }
}
