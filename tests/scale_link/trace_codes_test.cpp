// Trace codes: the folder scan of the day's trace files and their merge into the message files
// of the selected scales' PLU sheets, without a window or a scale.
#include "file_size_limit.h"
#include "test_support.h"

#include "core/plu_sheet.h"
#include "scale_link/scale_grid.h"
#include "scale_link/trace_codes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// A PLU sheet line: LF code in field 3, message number in field 14.
QByteArray sheetLine(int lf, int message)
{
    // Fourteen tab-separated fields of "x": index 2 holds the LF code and index 13 the message
    // number.
    QList<QByteArray> f(14, QByteArray("x"));
    f[2] = QByteArray::number(lf);
    f[13] = QByteArray::number(message);
    return f.join('\t');
}

QByteArray traceLine(const QByteArray &code, const QByteArray &lf)
{
    // Ten comma-separated fields: the code at index 2 and the LF code at index 9.
    return "a,b," + code + ",d,e,f,g,h,i," + lf;
}

// A temp folder with trace and work subfolders, the grid of scales, the trace state table and its
// file, and a fixed time for "now". work, traceDir and statePath are built from folder, so folder
// must stay declared first.
struct TraceFixture {
    testsupport::TempFolder folder;
    ScaleGrid grid;
    TraceStateTable states;
    QString work = folder.path() + QStringLiteral("/work");
    QString traceDir = folder.path() + QStringLiteral("/trace");
    QString statePath = folder.file(QStringLiteral("Tracecode.db"));
    QDateTime now{QDate(2026, 3, 5), QTime(10, 0)};

    TraceFixture()
    {
        // Writing a file inside each subfolder creates it.
        folder.write(QStringLiteral("trace/.keep"), "");
        folder.write(QStringLiteral("work/.keep"), "");
    }
    // Marks the row as selected and names its sheet. The sheet maps LF 101 to message 1 and LF 202
    // to message 2, unless withFile is false, in which case no sheet file is written.
    void addScale(int row, const QString &address, const QString &sheet, bool withFile = true)
    {
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Address, address);
        grid.setText(row, ScaleGrid::PluFile, sheet);
        if (withFile)
            folder.write(QStringLiteral("work/") + sheet, sheetLine(101, 1) + "\r\n" + sheetLine(202, 2) + "\r\n");
    }
    // Reads the message file named after the sheet's base name with .MSG. It splits on LF, trims
    // the CR and spaces, and drops the empty entry after the final line break.
    QList<QByteArray> message(const QString &sheet) const
    {
        QByteArray all = folder.read(QStringLiteral("work/") + sheet.section(u'.', 0, 0) + QStringLiteral(".MSG"));
        QList<QByteArray> lines = all.split('\n');
        for (auto &l : lines)
            l = l.trimmed();
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

TEST(TraceCodes, FindPluMessageNoUsesHintThenSearchesAndIgnoresOtherLines)
{
    // The sheet holds a header, an empty line, a line with a text LF, and a last line that has LF
    // 8 but no message number field. The LF 7 line is at index 4.
    const QList<QByteArray> sheet{"[MessageTable]", "", sheetLine(5, 3), "a\tb\tzz\t", sheetLine(7, 9),
                                  "1\t2\t8"};
    // A hint pointing at the matching line is used directly. Otherwise the whole sheet is
    // searched, and 0 means no message number was found.
    EXPECT_EQ(FindPluMessageNo(sheet, 4, 7), 9);
    EXPECT_EQ(FindPluMessageNo(sheet, 0, 7), 9);     // hint elsewhere: searched
    EXPECT_EQ(FindPluMessageNo(sheet, 99, 5), 3);    // hint beyond the sheet
    EXPECT_EQ(FindPluMessageNo(sheet, 0, 8), 0);     // no message number field
    EXPECT_EQ(FindPluMessageNo(sheet, 0, 6), 0);     // no such LF code
}

TEST(TraceCodes, TodayFilesOnlyAnyCaseSorted)
{
    TraceFixture t;
    // Only files whose name starts with the given day and ends in .txt in any case are taken,
    // sorted by name.
    for (const char *n : {"20260305.txt", "20260305b.TXT", "20260304.txt", "x20260305.txt", "20260305.csv"})
        t.folder.write(QStringLiteral("trace/") + QLatin1String(n), "1");
    EXPECT_EQ(TodayTraceFiles(t.traceDir, QDate(2026, 3, 5)), (QStringList{"20260305.txt", "20260305b.TXT"}));
    EXPECT_EQ(TodayTraceFiles(t.traceDir, QDate(2026, 3, 6)), QStringList());
}

TEST(TraceCodes, MergeWritesCodesClearsOldOnesOncePerDayAndFillsOnlyEmptyLines)
{
    TraceFixture t;
    t.addScale(1, QStringLiteral("192.168.1.20"), QStringLiteral("A.TXT"));
    // An 8-line message file of yesterday: message 1 holds a text and an old trace code.
    t.folder.write(QStringLiteral("work/A.MSG"), "Fresh\r\n<@OLD\r\n");
    // C1 and C2 go to LF 101. C3 names an LF not in the sheet. Of the rest, the short line and the
    // one with a text LF make up the 2 lines passed over, so the unknown LF is not counted.
    const QList<QByteArray> trace{traceLine("C1", "101"), traceLine("C2", "101"), traceLine("C3", "999"),
                                  "too,short", traceLine("C4", "x1")};
    MergeResult m = MergeTraceCodes(trace, t.grid, t.work, t.states, t.statePath, t.now);
    EXPECT_TRUE(m.treated);
    EXPECT_EQ(m.linesPassedOver, 2);
    QList<QByteArray> msg = t.message(QStringLiteral("A.TXT"));
    ASSERT_EQ(msg.size(), 17);
    EXPECT_EQ(msg[0], "Fresh");
    EXPECT_EQ(msg[1], "<@C2");   // the first file of the day: of two codes for one PLU the last stays
    EXPECT_EQ(msg[16], "\x1C");
    // The row's state records a new message not yet downloaded, refreshed at now, and it is saved
    // to statePath.
    const TraceState *s = t.states.find(QStringLiteral("192.168.1.20"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isNewMsg);
    EXPECT_FALSE(s->isDownloadSucc);
    EXPECT_EQ(s->refreshDate, t.now);

    // The same lines again on the same day add their codes beside those of the day.
    MergeTraceCodes({traceLine("C5", "101"), traceLine("C6", "202")}, t.grid, t.work, t.states, t.statePath, t.now);
    msg = t.message(QStringLiteral("A.TXT"));
    ASSERT_EQ(msg.size(), 33);
    EXPECT_EQ(msg[1], "<@C2");
    EXPECT_EQ(msg[2], "<@C5");
    EXPECT_EQ(msg[16], "<@C6");   // message 2 added behind
    EXPECT_EQ(msg[32], "\x1C");

    // The state table comes back from its file.
    TraceStateTable read;
    ASSERT_TRUE(read.load(t.statePath));
    ASSERT_EQ(read.rows.size(), 1);
    EXPECT_EQ(read.rows[0].refreshDate, t.now);
    EXPECT_TRUE(read.rows[0].isNewMsg);
    EXPECT_FALSE(read.rows[0].downloadDate.isValid());
}

TEST(TraceCodes, FullMessageGetsNoCodeAndUnknownLfChangesNothing)
{
    TraceFixture t;
    t.addScale(1, QStringLiteral("7"), QStringLiteral("A.TXT"));
    QByteArray full;
    // Sixteen filled lines leave no empty line for a code, and LF 555 is unknown, so the file
    // stays byte for byte the same. No state changes, so no state file is written.
    for (int k = 0; k < 16; ++k)
        full += "line" + QByteArray::number(k) + "\r\n";
    full += "\x1C\r\n";
    t.folder.write(QStringLiteral("work/A.MSG"), full);
    const MergeResult m = MergeTraceCodes({traceLine("C1", "101"), traceLine("C2", "555")}, t.grid, t.work, t.states,
                                          t.statePath, t.now);
    EXPECT_TRUE(m.treated);
    EXPECT_EQ(t.folder.read(QStringLiteral("work/A.MSG")), full);
    EXPECT_FALSE(t.states.find(QStringLiteral("7"))->isNewMsg);
    EXPECT_FALSE(QFile::exists(t.statePath));
}

TEST(TraceCodes, MissingPluFileSkipsOnlyItsRowAndKeepsTheFileUntilEveryRowIsServed)
{
    TraceFixture t;
    t.addScale(1, QStringLiteral("10.0.0.1"), QStringLiteral("A.TXT"));
    // Row 2 has no sheet file, and row 4 is not marked Y.
    t.addScale(2, QStringLiteral("10.0.0.2"), QStringLiteral("B.TXT"), false);   // sheet missing
    t.addScale(3, QStringLiteral("10.0.0.3"), QStringLiteral("C.TXT"));
    t.grid.setText(4, ScaleGrid::Address, QStringLiteral("10.0.0.4"));           // not selected
    t.grid.setText(4, ScaleGrid::PluFile, QStringLiteral("D.TXT"));
    t.folder.write(QStringLiteral("trace/20260305.txt"), traceLine("C1", "101") + "\r\nbroken line\r\n");

    TraceScanner scanner;
    // The trace file has one good line and one broken line. A and C get C1, B is reported, and the
    // file is kept because row 2 is still unserved.
    TraceScanner::Result r = scanner.ScanTraceFiles(t.traceDir, t.grid, t.work, t.states, t.statePath, t.now);
    EXPECT_EQ(r.filesRead, 1);
    EXPECT_EQ(r.filesDeleted, 0);
    EXPECT_EQ(t.message(QStringLiteral("A.TXT")).value(0), "<@C1");
    EXPECT_EQ(t.message(QStringLiteral("C.TXT")).value(0), "<@C1");   // the row after the missing one
    EXPECT_TRUE(r.problems.join(u'\n').contains(QStringLiteral("B.TXT")));
    EXPECT_TRUE(r.problems.join(u'\n').contains(QStringLiteral("1 line(s) of 20260305.txt passed over")));
    EXPECT_TRUE(QFile::exists(t.traceDir + QStringLiteral("/20260305.txt")));

    // The next tick: the served scales get no second code; the missing sheet has come.
    t.folder.write(QStringLiteral("work/B.TXT"), sheetLine(101, 1) + "\r\n");
    r = scanner.ScanTraceFiles(t.traceDir, t.grid, t.work, t.states, t.statePath, t.now.addSecs(10));
    EXPECT_EQ(r.filesDeleted, 1);
    EXPECT_FALSE(QFile::exists(t.traceDir + QStringLiteral("/20260305.txt")));
    EXPECT_EQ(t.message(QStringLiteral("A.TXT")).size(), 17);
    EXPECT_EQ(t.message(QStringLiteral("A.TXT")).value(1), "");
    EXPECT_EQ(t.message(QStringLiteral("B.TXT")).value(0), "<@C1");
}

TEST(TraceCodes, ThousandsOfFilesAndNoFolderGiveMessagesNotCrashes)
{
    TraceFixture t;
    t.addScale(1, QStringLiteral("10.0.0.1"), QStringLiteral("A.TXT"));
    // The 3000 files of the previous day are not today's, so they are not read. Today's names are
    // zero-padded, so name order is k order. Even k give lines that yield no code and odd k give
    // T<k>, so the first 16 codes are T1 to T31.
    for (int k = 0; k < 3000; ++k)
        t.folder.write(QStringLiteral("trace/20260304_%1.txt").arg(k), traceLine("Y", "101"));
    for (int k = 0; k < 300; ++k)
        t.folder.write(QStringLiteral("trace/20260305_%1.txt").arg(k, 4, 10, QChar(u'0')),
                       k % 2 ? traceLine("T" + QByteArray::number(k), "101") : QByteArray(",,,,\r\n\xff\xfe,,"));
    TraceScanner scanner;
    int pumps = 0;
    // The callback runs once for each file read.
    const auto r = scanner.ScanTraceFiles(t.traceDir, t.grid, t.work, t.states, t.statePath, t.now, [&] { ++pumps; });
    EXPECT_EQ(r.filesRead, 300);
    EXPECT_EQ(r.filesDeleted, 300);
    EXPECT_EQ(pumps, 300);
    // Only 16 lines per message: the first 16 codes of the day, in file order.
    const auto msg = t.message(QStringLiteral("A.TXT"));
    EXPECT_EQ(msg.value(0), "<@T1");
    EXPECT_EQ(msg.value(15), "<@T31");

    // A fresh scanner on a folder that does not exist reports it. An empty folder path gives no
    // problems at all.
    TraceScanner other;
    const auto none = other.ScanTraceFiles(t.folder.file(QStringLiteral("gone")), t.grid, t.work, t.states,
                                           t.statePath, t.now);
    EXPECT_EQ(none.filesRead, 0);
    EXPECT_TRUE(none.problems.value(0).contains(QStringLiteral("does not exist")));
    EXPECT_TRUE(other.ScanTraceFiles(QString(), t.grid, t.work, t.states, t.statePath, t.now).problems.isEmpty());
}

TEST(TraceCodes, LocalConfigKeepsTheTraceFolder)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("ParamCfg.dat"), "[set]\r\nTraceCodeDir=/data/trace\r\n");
    {
        TLocalConfig c(folder.file(QStringLiteral("ParamCfg.dat")));
        EXPECT_EQ(c.TraceCodeDir(), QStringLiteral("/data/trace"));
        EXPECT_TRUE(c.SetTraceCodeDir(QStringLiteral("/other")));
    }
    EXPECT_EQ(TLocalConfig(folder.file(QStringLiteral("ParamCfg.dat"))).TraceCodeDir(), QStringLiteral("/other"));
}

} // namespace

namespace {

TEST(TraceCodes, AFullDiskLeavesTheMessageFileAndTheScaleForTheNextScan)
{
    TraceFixture t;
    t.addScale(1, QStringLiteral("10.0.0.1"), QStringLiteral("A.TXT"));
    t.folder.write(QStringLiteral("work/A.MSG"), "Fresh\r\n");
    MergeResult m;
    {
        // While limit lives, files cannot grow beyond 0 bytes, so writing the message file fails.
        // The row is left pending, and the problem text ends with the native path and the limit's
        // reason.
        testsupport::FileSizeLimit limit(0);
        m = MergeTraceCodes({traceLine("C1", "101")}, t.grid, t.work, t.states, t.statePath, t.now);
    }
    EXPECT_EQ(m.pendingRows, QStringList{QStringLiteral("10.0.0.1")});
    EXPECT_TRUE(m.problems.value(0).endsWith(QDir::toNativeSeparators(t.work + QStringLiteral("/A.MSG")) + QStringLiteral(": ")
                                             + testsupport::FileSizeLimit::reason()))
        << m.problems.join(u'\n').toStdString();
    EXPECT_EQ(t.folder.read(QStringLiteral("work/A.MSG")), QByteArray("Fresh\r\n"));
}

TEST(TraceCodes, AMessageFileThatCannotBeReadIsNeverWrittenOver)
{
    TraceFixture t;
    t.addScale(1, QStringLiteral("10.0.0.1"), QStringLiteral("A.TXT"));
    // A folder named A.MSG exists where the message file should be but cannot be read, so the
    // merge leaves it alone and keeps the row pending.
    QDir(t.work).mkdir(QStringLiteral("A.MSG"));   // there, but no file to read
    const MergeResult m = MergeTraceCodes({traceLine("C1", "101")}, t.grid, t.work, t.states, t.statePath, t.now);
    EXPECT_EQ(m.pendingRows, QStringList{QStringLiteral("10.0.0.1")});
    EXPECT_TRUE(m.problems.value(0).contains(QStringLiteral("cannot be read")));
    EXPECT_TRUE(QFileInfo(t.work + QStringLiteral("/A.MSG")).isDir());
}

} // namespace
