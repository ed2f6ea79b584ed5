// TMK5824's files on a full disk (a file-size limit stands in for it): every writer says which
// file and the system's reason, and the file of the last good write stays as it was.
#include "file_size_limit.h"
#include "test_support.h"

#include "core/barcode_elements.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "scale_link/function_block.h"
#include "scale_link/grid_export.h"
#include "scale_link/main_look.h"
#include "scale_link/other_barcodes.h"
#include "scale_link/sale_reports.h"
#include "scale_link/self_test_runs.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// One file a writer makes in the folder and the call that makes it; the test runs each writer
// twice, once freely and once under a zero file-size limit.
struct Writer {
    const char *file;                                                  // in the folder
    std::function<bool(const QString &dir, QString *error)> write;     // false with the error
};

// Rows i = 0..299 each carry a number, a name with no value and a total of i + 0.5, so the totals
// add to 44850 + 150 = 45000, the footer's figure.
ExportTable salesTable()
{
    ExportTable t;
    t.fields = {QStringLiteral("LF"), QStringLiteral("Name"), QStringLiteral("Total")};
    t.headers = t.fields;
    for (int i = 0; i < 300; ++i)
        t.rows.append(ExportRow{false, {{QString::number(i), i}, {QStringLiteral("Item %1").arg(i), {}},
                                        {QStringLiteral("%1.50").arg(i), double(i) + 0.5}}});
    t.footer = {QString(), QStringLiteral("Total"), QStringLiteral("45000.00")};
    return t;
}

QList<Writer> writers()
{
    QList<Writer> w;
    w.append({"BarcodeSet.db", [](const QString &dir, QString *error) {
                  QList<OtherBarcodeRecord> records;
                  // Ten records, numbers 101 through 110, all with the same layout.
                  for (int n = 101; n <= 110; ++n)
                      records.append({n, 13, "2PPPPPWWWWWC", 3});
                  return WriteBarcodeSet(dir + QStringLiteral("/BarcodeSet.db"), records, error);
              }});
    w.append({kFunctionImageFile, [](const QString &dir, QString *error) {
                  tmk::IniFile cfg(dir + QStringLiteral("/SYSTEM.CFG"));
                  const auto elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
                  BarcodeFormat format{};
                  // Every slot of the format holds the table's null element.
                  for (auto &s : format)
                      s = elements.nullElement();
                  return PrepareFunction(dir, cfg, QString(), false, FunctionContext{}, format, elements,
                                         QDateTime(QDate(2026, 12, 15), QTime(8, 0)), error);
              }});
    w.append({kUploadedBlockFile, [](const QString &dir, QString *error) {
                  tmk::IniFile cfg(dir + QStringLiteral("/SYSTEM.CFG"));
                  const auto elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
                  BarcodeFormat format{};
                  // A block of kFunctionDataSize bytes, each 0x01.
                  return UpLoadFunction(dir, cfg, QByteArray(kFunctionDataSize, '\x01'), elements, format, error);
              }});
    w.append({"SalesR1.txt", [](const QString &dir, QString *error) {
                  QByteArray list = "ScaleId\tUser\tLF\tPluName\tUtPric\tWeiUt\tTotPric\tWeight\tSaleTime\tRebate\tLinTime"
                                    "\tQuanti\tClerk\r\n";
                  // Every line is dated 20261215, the day the filter below asks for, so the report
                  // has 200 sales to write.
                  for (int i = 0; i < 200; ++i)
                      list += "10.0.0.1\t1\t" + QByteArray::number(i) + "\tItem\t1.00\t4\t2.50\t2.500\t20261215100000\t0"
                                                                      "\t20261215100000\t1\t0\r\n";
                  {
                      // In the limited run this lifts the limit while the input is made, so the
                      // failure falls on SalesR1.txt and not on salelist.txt.
                      testsupport::FileSizeLimit lifted(RLIM_INFINITY);   // the sale list is there
                      QFile f(dir + QStringLiteral("/salelist.txt"));
                      if (!f.open(QIODevice::WriteOnly) || f.write(list) != list.size())
                          return false;
                  }
                  SaleReportFilter filter;
                  filter.fromDate = filter.toDate = QDate(2026, 12, 15);
                  return MakeSaleReport(dir + QStringLiteral("/salelist.txt"), dir + QStringLiteral("/SalesR1.txt"), filter,
                                        {}, error);
              }});
    // The file name is taken by int(format), so each name follows the enum's value, not the order
    // of this list; the lambda keeps its own copy of the array and captures only the format.
    for (const ExportFormat format :
         {ExportFormat::Workbook, ExportFormat::Html, ExportFormat::Xml, ExportFormat::Text, ExportFormat::Sheet}) {
        static const char *names[] = {"report.xlsx", "report.html", "report.xml", "report.txt", "report.xls"};
        w.append({names[int(format)], [format](const QString &dir, QString *error) {
                      static const char *names[] = {"report.xlsx", "report.html", "report.xml", "report.txt", "report.xls"};
                      return writeExport(salesTable(), format, dir + u'/' + QLatin1String(names[int(format)]), error);
                  }});
    }
    w.append({"SKIN.JPG", [](const QString &dir, QString *error) {
                  QImage picture(64, 64, QImage::Format_RGB32);
                  picture.fill(Qt::darkCyan);
                  {
                      // As with the sale list, the source picture must be written even in the
                      // limited run; only the installed skin may fail.
                      testsupport::FileSizeLimit lifted(RLIM_INFINITY);   // the picture chosen is there
                      picture.save(dir + QStringLiteral("/picture.png"));
                  }
                  // A null result from installSkin counts as failure.
                  return !installSkin(dir + QStringLiteral("/picture.png"), dir, error).isNull();
              }});
    w.append({"SELFTEST.ERR", [](const QString &dir, QString *error) {
                  ServiceRuns::Env env;
                  env.programDir = dir;
                  SelfTestRuns runs(env, SelfTestSettings{});
                  runs.book().start(QDateTime::currentDateTime());
                  runs.book().beginRound(1);
                  QStringList errors;
                  // Only the first error is passed back; value(0) gives an empty string when there
                  // is none.
                  const bool ok = runs.saveFiles(QDateTime::currentDateTime(), &errors);
                  *error = errors.value(0);
                  return ok;
              }});
    return w;
}

} // namespace

// For each writer, a free run gives the good file; a run under a zero limit must fail, name the
// file's native path and the system's reason, and leave both that file and the folder's file list
// as they were.
TEST(FullDisk, EveryWriterNamesTheFileAndTheSystemsReasonAndKeepsTheOldFile)
{
    for (const Writer &w : writers()) {
        SCOPED_TRACE(w.file);
        testsupport::TempFolder dir;
        const QString name = QString::fromLatin1(w.file);
        QString error;
        // The writer works, and its file is what a failed write must leave.
        ASSERT_TRUE(w.write(dir.path(), &error)) << error.toStdString();
        const QByteArray good = dir.read(name);
        ASSERT_FALSE(good.isEmpty());
        // SYSTEM.CFG is dropped before listing and again from the later list, so whether a writer
        // makes it afresh does not count.
        QDir(dir.path()).remove(QStringLiteral("SYSTEM.CFG"));
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        {
            // With a limit of 0, any write that grows a file fails. The block ends before the
            // checks and the next writer's free run, so the limit no longer applies there.
            testsupport::FileSizeLimit limit(0);   // not a byte more
            error.clear();
            EXPECT_FALSE(w.write(dir.path(), &error));
        }
        // The expected text is "<native path>: <reason>", e.g. the path followed by ": " and
        // FileSizeLimit::reason().
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(dir.file(name)) + QStringLiteral(": ")
                                   + testsupport::FileSizeLimit::reason()))
            << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Unknown error")));
        EXPECT_FALSE(error.contains(QStringLiteral("ZIP")));
        EXPECT_EQ(dir.read(name), good);
        QStringList after = QDir(dir.path()).entryList(QDir::Files);
        after.removeAll(QStringLiteral("SYSTEM.CFG"));
        EXPECT_EQ(after, before);   // nothing half-written left beside it
    }
}

// The replace hook reads the report at the moment the new one takes its place; finding the old
// bytes then shows the old file stayed whole until that step.
TEST(FullDisk, AWorkbookExportReplacesTheOldOneInOneStep)
{
    // The old report stays in place, whole, until the new one is complete.
    testsupport::TempFolder dir;
    const QString path = dir.file(QStringLiteral("report.xlsx"));
    QString error;
    ASSERT_TRUE(writeExport(salesTable(), ExportFormat::Workbook, path, &error)) << error.toStdString();
    const QByteArray old = dir.read(QStringLiteral("report.xlsx"));
    QByteArray seen;
    // The hook captures locals by reference, so it is cleared before the ASSERT below can return
    // early.
    tmk::files::setReplaceHook([&](const QString &p) {
        if (p == path)
            seen = dir.read(QStringLiteral("report.xlsx"));
    });
    ExportTable other = salesTable();
    // One row fewer makes the new workbook differ from the old one, so the final check can tell
    // them apart.
    other.rows.removeLast();
    const bool written = writeExport(other, ExportFormat::Workbook, path, &error);
    tmk::files::setReplaceHook({});
    ASSERT_TRUE(written) << error.toStdString();
    EXPECT_EQ(seen, old);
    EXPECT_NE(dir.read(QStringLiteral("report.xlsx")), old);
    // Only the report remains, so no temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.xlsx")});
}
