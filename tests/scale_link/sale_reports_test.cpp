// The text sale report: both forms line by line, its filters, and a report made from the sale
// list that an upload from the simulated scale wrote.
#include "scale_link/sale_reports.h"
#include "test_support.h"
#include "uploaded_sales.h"

#include <gtest/gtest.h>

using namespace tmk5824;
using tmk::AnsiString;

namespace {

// Column names of the sale list, tab-separated; each list below starts with this header, and the
// clerk check is given only the lines after it.
const QByteArray kHeader = "ScaleId\tUser\tLF\tPluName\tUtPric\tWeiUt\tTotPric\tWeight\tSaleTime\tRebate\tLinTime\tQuanti\tClerk";

// Builds a row in the header's column order with user 1, name "Item", unit price 1.00 and rebate
// 0, and repeats the sale time (yyyyMMddhhmmss) in the LinTime column.
AnsiString line(const char *scale, int lf, const char *unit, const char *total, const char *weight, const char *time,
                int quantity, int clerk)
{
    return QByteArray(scale) + "\t1\t" + QByteArray::number(lf) + "\tItem\t1.00\t" + unit + '\t' + total + '\t' + weight
        + '\t' + time + "\t0\t" + time + '\t' + QByteArray::number(quantity) + '\t' + QByteArray::number(clerk);
}

SaleReportFilter dayOf(int y, int m, int d)
{
    SaleReportFilter f;
    // The LF start has spaces around its digits, but the report header prints it as "0", so the
    // report trims the text it shows.
    f.fromDate = f.toDate = QDate(y, m, d);
    f.lfStart = QStringLiteral(" 0 ");
    f.lfEnd = QStringLiteral("999999");
    return f;
}

// Relies on a list of AnsiString converting to QList<QByteArray>, so the expectations compare and
// print plain byte arrays.
QList<QByteArray> asBytes(const QList<AnsiString> &l) { return l; }

} // namespace

TEST(SaleReport, ByPluLineForLine)
{
    const QList<AnsiString> list{
        kHeader,
        line("10.0.0.1", 23, "4", "2.50", " 2.500", "20261214100000", 1, 0),
        line("10.0.0.1", 100, "4", "1.25", " 1.250", "20261214110000", 1, 0),
        line("10.0.0.2", 23, "A", "3.00", "3", "20261214120000", 0, 0),   // pieces: count from the weight column
        line("10.0.0.1", 23, "4", "9.99", " 9.990", "20261214235959", 1, 0),   // the end second is out
        line("10.0.0.3", 5, "4", "9.99", " 9.990", "20261215000000", 1, 0),    // the next day: scale seen, no sale
        "short\tline",
    };
    // Every clerk in these rows is 0.
    EXPECT_FALSE(HasClerkNumbers(list.mid(1)));
    const QList<QByteArray> expected{
        "Sale report",
        "Scale No: 10.0.0.1,10.0.0.2,10.0.0.3",
        "From: 2026-12-14 00:00:00 To: 2026-12-14 23:59:59",
        "LFCode: 0 - 999999",
        "    LFCode      Price     Weight       Unit        PCS",
        "        23       2.50      2.500          4          1",
        "       100       1.25      1.250          4          1",
        "        23       3.00      0.000          A          3",
        "==================Subtotal==============================",
        "       100       1.25      1.250          4          1",
        "        23       5.50      2.500          4          4",
        "==================Total=================================",
        "TotalPrice:      6.75  TotalWeight:   3.750   Number of Sales:3",
    };
    // Empty captions still give the title "Sale report".
    EXPECT_EQ(asBytes(MakeSalesReportLines(list, dayOf(2026, 12, 14), {})), expected);
}

TEST(SaleReport, ScaleAndLfFiltersAreExactAndBounded)
{
    const QList<AnsiString> list{
        kHeader,
        line("1234", 7, "4", "1.00", " 1.000", "20261214100000", 1, 0),
        line("12345", 7, "4", "2.00", " 2.000", "20261214100000", 1, 0),
        line("1234", 8, "4", "4.00", " 4.000", "20261214100000", 1, 0),
        line("1234", 6, "4", "8.00", " 8.000", "20261214100000", 1, 0),
    };
    SaleReportFilter f = dayOf(2026, 12, 14);
    // The scale text is trimmed and then matched whole, so the row from 12345 is left out.
    f.scale = QStringLiteral("1234 ");
    f.lfStart = QStringLiteral("7");
    // The header shows this end text exactly as typed.
    f.lfEnd = QStringLiteral("x7");   // not a number: up to 999999
    const auto out = MakeSalesReportLines(list, f, {});
    EXPECT_EQ(out[1], "Scale No: 1234");
    EXPECT_EQ(out[3], "LFCode: 7 - x7");
    // LF 7 and 8 remain, and LF 6 is below the start: 1.00 + 4.00 = 5.00 over two rows.
    EXPECT_EQ(out.last(), "TotalPrice:      5.00  TotalWeight:   5.000   Number of Sales:2");
}

TEST(SaleReport, ByClerkSortsClerksThenLfTextAndExaminesEveryLine)
{
    // Clerk 7 has LF 100, two rows of LF 23 and two of LF 5; clerk 12 has LF 23 and a pieces row
    // of LF 5.
    QList<AnsiString> list{
        kHeader,
        line("s1", 23, "4", "1.00", " 0.100", "20261214080000", 2, 12),
        line("s1", 100, "4", "2.00", " 0.200", "20261214080100", 1, 7),
        line("s1", 23, "4", "3.00", " 0.300", "20261214080200", 1, 7),
        line("s1", 23, "4", "4.00", " 0.400", "20261214080300", 1, 7),
        line("s1", 5, "A", "5.00", "4", "20261214080400", 0, 12),
        line("s1", 5, "4", "6.00", " 0.600", "20261214080500", 1, 7),
        line("s1", 5, "4", "6.00", " 0.600", "20261214080600", 1, 7),
    };
    EXPECT_TRUE(HasClerkNumbers(list.mid(1)));
    SaleReportCaptions c;
    c.title = QStringLiteral("Sale report(&R)(&s)");
    // Clerks come in number order (7 before 12), with LF codes in text order within each clerk,
    // and the accelerator marks are dropped from the title. Clerk 7's LF 5 sums to 6.00 + 6.00 =
    // 12.00 and 1.200. Here Number of Sales is the PCS sum (clerk 12: 2 + 4 = 6 over two rows),
    // unlike the PLU report, which gave 3 for five pieces.
    const QList<QByteArray> expected{
        "Sale report",
        "Scale No: s1",
        "From: 2026-12-14 00:00:00 To: 2026-12-14 23:59:59",
        "LFCode: 0 - 999999",
        "Clerk:7",
        "    LFCode      Price     Weight       Unit        PCS",
        "       100       2.00      0.200          4          1",
        "        23       7.00      0.700          4          2",
        "         5      12.00      1.200          4          2",
        "==================Total==============================",
        "TotalPrice:     21.00  TotalWeight:   2.100   Number of Sales:5",
        "",
        "Clerk:12",
        "    LFCode      Price     Weight       Unit        PCS",
        "        23       1.00      0.100          4          2",
        "         5       5.00      0.000          A          4",
        "==================Total==============================",
        "TotalPrice:      6.00  TotalWeight:   0.100   Number of Sales:6",
    };
    EXPECT_EQ(asBytes(MakeClerkReportLines(list, dayOf(2026, 12, 14), c)), expected);

    // One clerk 0 anywhere, also past the first lines, gives the report by PLU.
    list << line("s1", 9, "4", "1.00", " 0.100", "20261214090000", 1, 0);
    // A single clerk-0 row appended at the end turns the check false, so every row is examined; an
    // empty list also gives false.
    EXPECT_FALSE(HasClerkNumbers(list.mid(1)));
    EXPECT_FALSE(HasClerkNumbers({}));
}

TEST(SaleReport, ByClerkWithoutMatchingRowsClosesWithZeros)
{
    const QList<AnsiString> list{kHeader, line("s1", 23, "4", "1.00", " 0.100", "20261214080000", 2, 12)};
    // The only sale is on the 14th, so the 15th matches nothing: the report has no clerk heading,
    // a line of zeros and zero totals.
    const auto out = MakeClerkReportLines(list, dayOf(2026, 12, 15), {});
    const QList<QByteArray> expected{
        "Sale report", "Scale No: s1", "From: 2026-12-15 00:00:00 To: 2026-12-15 23:59:59", "LFCode: 0 - 999999",
        "                 0.00      0.000          0          0",
        "==================Total==============================",
        "TotalPrice:      0.00  TotalWeight:   0.000   Number of Sales:0",
    };
    EXPECT_EQ(asBytes(out), expected);
}

TEST(SaleReport, MissingSaleListIsReportedAndWritesNothing)
{
    testsupport::TempFolder t;
    QString error;
    EXPECT_FALSE(MakeSaleReport(t.file(QStringLiteral("salelist.txt")), t.file(QStringLiteral("SalesR1.txt")), {}, {}, &error));
    // MakeSaleReport returns false with this message and leaves no report file behind.
    EXPECT_EQ(error, QStringLiteral("Error: Account file doesn't exist!"));
    EXPECT_FALSE(QFileInfo::exists(t.file(QStringLiteral("SalesR1.txt"))));
}

// The sale list written by an upload from the simulated scale, made into both forms.
TEST(SaleReport, FromTheSaleListOfAnUpload)
{
    const QDate day = QDate::currentDate();
    // Runs once with clerk 0 on every sale and once with clerks 1 and 2, each round on its own
    // UploadedSales.
    for (bool clerks : {false, true}) {
        UploadedSales u(143 + int(clerks));
        QList<scalesim::SaleSpec> sales;
        // The third and fourth arguments come back as price and weight: 250 gives 2.50 and 0.250,
        // while 125 and 500 give 1.25 and 0.500. The last sale is dated yesterday and falls
        // outside the filter.
        sales << UploadedSales::sale(23, clerks ? 2 : 0, 250, 250, QDateTime(day, QTime(8, 0)))
              << UploadedSales::sale(100, clerks ? 1 : 0, 125, 500, QDateTime(day, QTime(9, 0)))
              << UploadedSales::sale(23, clerks ? 2 : 0, 300, 300, QDateTime(day, QTime(10, 0)))
              << UploadedSales::sale(23, clerks ? 1 : 0, 999, 999, QDateTime(day.addDays(-1), QTime(10, 0)));
        ASSERT_TRUE(u.upload(sales));
        const QString report = u.rig.folder.file(QStringLiteral("SalesR1.txt"));
        SaleReportFilter f;
        f.fromDate = f.toDate = day;
        QString error;
        ASSERT_TRUE(MakeSaleReport(u.rig.folder.file(QStringLiteral("salelist.txt")), report, f, {}, &error)) << error.toStdString();
        // Report lines end in CR LF, so splitting at LF leaves a trailing CR on each line.
        const QList<QByteArray> lines = u.rig.folder.read(QStringLiteral("SalesR1.txt")).split('\n');
        EXPECT_TRUE(lines[1].startsWith("Scale No: " + u.address.toLatin1())) << lines[1].constData();
        if (!clerks) {
            // LF 23 adds up to 2.50 + 3.00 = 5.50 and 0.250 + 0.300 = 0.550; all three rows give
            // 6.75 and 1.050.
            EXPECT_TRUE(lines.contains("        23       2.50      0.250          4          1\r"));
            EXPECT_TRUE(lines.contains("        23       5.50      0.550          4          2\r"));
            EXPECT_TRUE(lines.contains("TotalPrice:      6.75  TotalWeight:   1.050   Number of Sales:3\r"));
        } else {
            // Four header lines come first; clerk 1 holds only LF 100, since its other sale is
            // yesterday's.
            EXPECT_EQ(lines[4], "Clerk:1\r");
            EXPECT_TRUE(lines.contains("Clerk:2\r"));
            EXPECT_TRUE(lines.contains("TotalPrice:      1.25  TotalWeight:   0.500   Number of Sales:1\r"));
            EXPECT_TRUE(lines.contains("TotalPrice:      5.50  TotalWeight:   0.550   Number of Sales:2\r"));
        }
    }
}
