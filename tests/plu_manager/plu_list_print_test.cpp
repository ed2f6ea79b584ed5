// The PLU list print: bands, the print range, pages printed to PDF and read back with
// poppler's pdftotext and pdfinfo, the page set-up settings and dialog, and Print from the window.
#include "test_support.h"
#include "itemdesk_window.h"
#include "plu_manager/plu_list_print.h"
#include "plu_manager/ui/print_forms.h"

#include "core/base/ini_file.h"
#include "core/config.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QRegularExpression>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

// Starts the program, waits at most 60 seconds for it, and returns only its standard output
// decoded as UTF-8. Standard error is not read.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Looks for the "Pages:" line in pdfinfo's output. mid(6) skips the six characters of "Pages:", so
// "Pages:    4" gives 4. If the line is not found, for example because pdfinfo did not run, the
// result is -1.
int pdfPages(const QString &pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    for (const QString &l : info.split(u'\n'))
        if (l.startsWith(QLatin1String("Pages:")))
            return l.mid(6).trimmed().toInt();
    return -1;
}

// Row r gets the name "Item<r>", the LF code 1000+r, department 7 when r is a multiple of 3
// (otherwise 1), and the total "T<r>". With 9 rows, department 7 holds rows 3, 6 and 9.
PluSheet sampleSheet(int rows)
{
    PluSheet s;
    for (int r = 1; r <= rows; ++r) {
        s.setCell(ColName, r, QStringLiteral("Item%1").arg(r));
        s.setCell(ColLfCode, r, QString::number(1000 + r));
        s.setCell(ColDept, r, QString::number(r % 3 == 0 ? 7 : 1));
        s.setCell(ColTotal, r, QStringLiteral("T%1").arg(r));
    }
    s.setPluCount(rows);
    return s;
}

// Every column is 80 px at 96 dpi, which is 80/96 inch or about 21 mm. Titles run Col0, Col1 and
// on, so page text shows which band a page belongs to.
PrintLook look()
{
    PrintLook l;
    l.columnWidths.fill(80);
    l.rowHeight = 20;
    l.screenDpi = 96;
    l.font = QFont(QStringLiteral("DejaVu Sans"), 9);
    for (int c = 0; c < PrintColumnCount; ++c)
        l.titles << QStringLiteral("Col%1").arg(c);
    return l;
}

} // namespace

TEST(PluListPrint, BandsAndRanges)
{
    std::array<double, PrintColumnCount> w;
    w.fill(100);
    std::array<bool, PrintColumnCount> flags{};
    // With no column flagged there are no bands.
    EXPECT_TRUE(printBands(w, flags, 450).isEmpty());
    for (int c : {1, 2, 3, 5, 8, 9})
        flags[size_t(c)] = true;
    // The result holds the first column of each band. With widths of 100 and a page of 450,
    // columns 1, 2, 3 and 5 fill 400. Adding column 8 would make 500, so 8 opens a second band,
    // and 9 joins it.
    EXPECT_EQ(printBands(w, flags, 450), (QList<int>{1, 8}));   // 1,2,3,5 fit; 8 passes with 500
    w[2] = 1000;   // one column wider than the page makes a band of its own
    // With column 2 at 1000, the bands are {1}, then {2} alone, then {3, 5, 8, 9}, which fill 400.
    // That gives the band starts 1, 2, 3.
    EXPECT_EQ(printBands(w, flags, 450), (QList<int>{1, 2, 3}));

    PluSheet s = sampleSheet(9);
    // Collects the row numbers the iterator gives until it returns -1.
    auto rows = [&](const PrintRange &r) {
        PrintRowIterator it(s, r);
        QList<int> out;
        for (int x = it.Next(); x != -1; x = it.Next())
            out << x;
        return out;
    };
    // These cases show the order as mode, department, first row, last row. A first row past the
    // last row gives nothing. A last row beyond the sheet is cut to its 9 PLUs. Department 7 gives
    // rows 3, 6 and 9.
    EXPECT_EQ(rows({PrintRange::Partial, 0, 5, 3}), QList<int>{});
    EXPECT_EQ(rows({PrintRange::Partial, 0, 4, 6}), (QList<int>{4, 5, 6}));
    EXPECT_EQ(rows({PrintRange::Partial, 0, 8, 50}), (QList<int>{8, 9}));
    EXPECT_EQ(rows({PrintRange::Department, 7, 1, 1}), (QList<int>{3, 6, 9}));
    EXPECT_EQ(rows({PrintRange::All, 0, 1, 1}).size(), 9);
    // A department cell that is not a number ends the iteration on the first call. Next returns -1
    // and the error names the row.
    s.setCell(ColDept, 2, QStringLiteral("x"));
    PrintRowIterator it(s, {PrintRange::Department, 7, 1, 1});
    QString error;
    EXPECT_EQ(it.Next(&error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("Row 2")));
}

TEST(PluListPrint, WideListPrintsInBandsWithRunningPageNumbers)
{
    testsupport::TempFolder folder;
    const QString pdf = folder.file(QStringLiteral("list.pdf"));
    const PluSheet s = sampleSheet(70);
    PageSetup setup;
    setup.print.fill(true);
    setup.header = QStringLiteral("Shop list");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QList<int> seen;
    int pages = 0;
    QString error;
    // The callback receives each page number before that page and returns true to go on.
    ASSERT_TRUE(PrintPluList(printer, s, setup, {}, look(), [&](int p) { seen << p; return true; }, &error, &pages));
    // 20 columns of 80 px do not fit 180 mm: at least two bands, each over the 70 rows.
    ASSERT_GE(pages, 4);
    EXPECT_EQ(pdfPages(pdf), pages);
    // Page numbers reach the callback as 1, 2, 3 and so on, with none skipped.
    for (int i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen.at(i), i + 1);
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Shop list")));
    EXPECT_TRUE(text.contains(QStringLiteral("Item70")));
    EXPECT_TRUE(text.contains(QStringLiteral("T70")));   // the last column, in a later band
    EXPECT_TRUE(text.contains(QStringLiteral("Col19")));
    // pdftotext ends each page with a form feed. The first page belongs to the first band, so it
    // has Col0 but not the last column.
    const QStringList pageTexts = text.split(u'\f');
    EXPECT_TRUE(pageTexts.first().contains(QStringLiteral("Col0")));
    EXPECT_FALSE(pageTexts.first().contains(QStringLiteral("Col19")));
    // The last page carries its own number as a whole word, the running page number.
    EXPECT_TRUE(pageTexts.at(pages - 1).contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(pages))));

    // Cancel at the second page: the print stops there.
    QPrinter again(QPrinter::HighResolution);
    again.setOutputFormat(QPrinter::PdfFormat);
    again.setOutputFileName(folder.file(QStringLiteral("cut.pdf")));
    // The callback returns false at page 2. Only page 1 is counted, and the print still reports
    // success.
    ASSERT_TRUE(PrintPluList(again, s, setup, {}, look(), [](int p) { return p < 2; }, &error, &pages));
    EXPECT_EQ(pages, 1);

    // Nothing flagged: nothing printed.
    setup.print.fill(false);
    QPrinter none(QPrinter::HighResolution);
    none.setOutputFormat(QPrinter::PdfFormat);
    none.setOutputFileName(folder.file(QStringLiteral("none.pdf")));
    // With no column flagged and no callback, no page is printed and no PDF file is made.
    ASSERT_TRUE(PrintPluList(none, s, setup, {}, look(), {}, &error, &pages));
    EXPECT_EQ(pages, 0);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("none.pdf"))));
}

// Rows and columns as the grid shows them: the heading row is as high as the grid's heading,
// data rows as its rows; a column the grid hides has no width and prints nothing.
TEST(PluListPrint, HeadingAndColumnsTakeTheGridsSizes)
{
    testsupport::TempFolder folder;
    const PluSheet s = sampleSheet(120);
    PageSetup setup;
    // Only columns 1, 2 and 3 are printed, so every page belongs to one band and the page count
    // depends only on row heights.
    for (int c : {1, 2, 3})
        setup.print[size_t(c)] = true;
    // Prints to the named PDF, fills `text` with its layout text, and returns the page count.
    const auto print = [&](const QString &name, const PrintLook &l, QString *text) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.file(name));
        printer.setPageSize(QPageSize(QPageSize::A4));
        int pages = 0;
        QString error;
        EXPECT_TRUE(PrintPluList(printer, s, setup, {}, l, {}, &error, &pages)) << error.toStdString();
        *text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), folder.file(name), QStringLiteral("-")});
        return pages;
    };
    PrintLook l = look();
    l.columnWidths[3] = 0;   // the LF codes, hidden in the grid
    QString text;
    const int plain = print(QStringLiteral("plain.pdf"), l, &text);
    EXPECT_TRUE(text.contains(QStringLiteral("Col2")));
    EXPECT_TRUE(text.contains(QStringLiteral("Item120")));
    EXPECT_FALSE(text.contains(QStringLiteral("Col3")));
    EXPECT_FALSE(text.contains(QStringLiteral("1120"))) << "the LF codes' column is hidden";
    // A heading 16 times a data row's height leaves fewer rows a page.
    l.headingHeight = 16 * l.rowHeight;
    QString tall;
    const int withTallHeading = print(QStringLiteral("tall.pdf"), l, &tall);
    EXPECT_GT(withTallHeading, plain);
    // The heading goes back to one row's height and data rows are doubled. Its 120 rows then need
    // more pages than the plain print.
    l.headingHeight = l.rowHeight;
    l.rowHeight *= 2;
    EXPECT_GT(print(QStringLiteral("rows.pdf"), l, &tall), plain);
}

TEST(PluListPrint, PageSetupKeysAndTheBrazilColumnList)
{
    testsupport::TempFolder folder;
    QStringList titles;
    for (int c = 0; c < PrintColumnCount; ++c)
        titles << QStringLiteral("C%1").arg(c);
    tmk::IniFile cfg(folder.file(QStringLiteral("SYSTEM.CFG")));
    // Loading from a folder with no settings written gives the defaults. The header is the third
    // argument, column 7 is printed, column 8 is not, and the top margin is 25.
    PageSetup s = PageSetup::load(cfg, titles, QStringLiteral("PLU list"));
    EXPECT_EQ(s.header, QStringLiteral("PLU list"));
    EXPECT_TRUE(s.print[7]);
    EXPECT_FALSE(s.print[8]);
    EXPECT_EQ(s.topMargin, 25);

    SheetRules brazil;
    brazil.languageCode = QStringLiteral("BRAZIL");
    brazil.scaleType = QStringLiteral("KT");
    // For language BRAZIL with scale type KT, the dialog lists 13 columns.
    EXPECT_EQ(listedPrintColumns(brazil).size(), 13);
    s.print[10] = true;   // a column the list leaves out keeps its flag
    TPageDlg dlg(brazil, titles);
    // Execute blocks in its own event loop, so this zero-delay timer runs once the dialog is open.
    // It unchecks every listed column, sets margin 0 to 30, ticks the date and accepts.
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(dlg.columns()->count(), 13);
        for (int i = 0; i < dlg.columns()->count(); ++i)
            dlg.columns()->item(i)->setCheckState(Qt::Unchecked);
        dlg.margin(0)->setValue(30);
        dlg.date()->setChecked(true);
        dlg.accept();
    });
    ASSERT_TRUE(dlg.Execute(s));
    // Column 10 is left out of the Brazil list, so its earlier true flag survives. Column 0 was
    // listed and unchecked.
    EXPECT_TRUE(s.print[10]);
    EXPECT_FALSE(s.print[0]);
    EXPECT_EQ(s.leftMargin, 30);
    s.save(cfg, titles);
    // Each flag is saved in section "PLU,Page Setup" under its column title plus ",Print", and
    // true is written as "1".
    EXPECT_EQ(cfg.readString(QStringLiteral("PLU,Page Setup"), QStringLiteral("C10,Print"), {}), QStringLiteral("1"));
    EXPECT_EQ(cfg.readString(QStringLiteral("PLU,Page Setup"), QStringLiteral("Left margin"), {}), QStringLiteral("30"));
    // The ticked date is saved and read back.
    EXPECT_TRUE(PageSetup::load(cfg, titles, {}).printDate);
}

TEST(PluListPrint, PrintFromTheWindowOneDepartment)
{
    testsupport::TempFolder folder;
    const QString pdf = folder.file(QStringLiteral("dept.pdf"));
    TMainForm::Hooks hooks;
    QStringList messages;
    // Every message is recorded and answered OK, so any message the print raises fails the check
    // after Print1.
    hooks.message = [&](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
        messages << text;
        return int(tmk::mrOk);
    };
    // The file question is always answered with the PDF path, so the print is written there.
    hooks.askFile = [&](bool, const QString &) { return pdf; };
    TMainForm form(folder.path(), {}, nullptr, hooks);
    form.show();
    PluSheet &s = form.sheet();
    for (int r = 1; r <= 6; ++r) {
        s.setCell(ColName, r, QStringLiteral("Item%1").arg(r));
        // Odd rows are in department 7 and even rows in department 2.
        s.setCell(ColDept, r, r % 2 ? QStringLiteral("7") : QStringLiteral("2"));
    }
    s.setPluCount(6);
    // Runs once Print1 has opened its print dialog. It picks department 7 and accepts, so only
    // rows 1, 3 and 5 are printed.
    QTimer::singleShot(0, [&] {
        auto *d = itemdesk_test::openDialog<TPrnDlg>();
        ASSERT_TRUE(d);
        d->mode(PrintRange::Department)->setChecked(true);
        d->department()->setValue(7);
        d->accept();
    });
    ASSERT_TRUE(form.runCommand(QStringLiteral("Print1")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Item1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Item5")));
    // Item2 is in department 2 and must be absent. Item1 and Item5 are in department 7.
    EXPECT_FALSE(text.contains(QStringLiteral("Item2")));
    // Print1 is still enabled after the print ends.
    EXPECT_TRUE(form.action(QStringLiteral("Print1"))->isEnabled());
}
