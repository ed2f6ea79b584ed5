// Every reader of Itemdesk against files no real sheet is: a 2 GB file (sparse, so it costs no
// disk), a link to /dev/zero, a pipe, a file of zeros, and a file with a million empty lines.
// Each must end at once with a message that says why, and never list a problem per line.
#include "test_support.h"
#include "itemdesk_window.h"
#include "plu_manager/sheet_file.h"
#include "plu_manager/spreadsheet_io.h"

#include "core/config.h"
#include "core/plu_import.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace itemdesk;

namespace {

struct Reader {
    int filterIndex;
    const char *name;
    bool csvFormat;   // a format of core's foreign PLU file: every line is a row
};
// Each entry of the open dialog with a file its reader takes (1 chooses by the extension).
const Reader kReaders[] = {
    {1, "a.TXP", false},  {1, "a.CSV", false},  {1, "a.PLU", false},  {3, "a.TXU", false},
    {4, "a.CSV", false},  {5, "a.TXT", false},  {6, "a.TXT", false},  {7, "a.TXT", false},
    {8, "a.TXT", false},  {9, "a.TXT", false},  {10, "a.TXT", false}, {11, "a.TXT", true},
    {12, "a.TXT", false}, {13, "a.TXT", true},  {14, "a.TXT", true},  {15, "a.TXT", true},
    {16, "a.CSV", true},  {17, "a.TXT", false}, {17, "a.XLS", false},
};

SheetFileEnv env()
{
    SheetFileEnv e;
    e.options.variant = tmk::PluLineVariant::PluManager;
    return e;
}

QString label(const Reader &r) { return QStringLiteral("entry %1, %2").arg(r.filterIndex).arg(QLatin1String(r.name)); }

// A file of the size given whose bytes are all zero and take no disk.
void sparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

enum class Hostile { Huge, DeviceLink, Pipe, Zeros };

// Makes `path` the hostile file; the text its refusal must hold.
QString makeHostile(Hostile h, const QString &path)
{
    QFile::remove(path);
    switch (h) {
    case Hostile::Huge:
        sparseFile(path, 2ll * 1024 * 1024 * 1024);
        return QStringLiteral("is 2.0 GB;");
    case Hostile::DeviceLink:
        EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        return QStringLiteral("not a regular file");
    case Hostile::Pipe:
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return QStringLiteral("not a regular file");
    case Hostile::Zeros:
        sparseFile(path, 64 * 1024);
        return QString();   // each reader says it in its own words
    }
    return QString();
}

const Hostile kHostile[] = {Hostile::Huge, Hostile::DeviceLink, Hostile::Pipe, Hostile::Zeros};

} // namespace

TEST(ReaderBounds, EveryOpenDialogReaderRefusesWhatNoRealFileIs)
{
    testsupport::TempFolder folder;
    for (const Reader &r : kReaders) {
        for (Hostile h : kHostile) {
            const QString path = folder.file(QLatin1String(r.name));
            const QString expected = makeHostile(h, path);
            PluSheet sheet;
            QStringList problems;
            QString error;
            EXPECT_FALSE(OpenSheet(sheet, path, r.filterIndex, env(), &problems, &error))
                << label(r).toStdString() << " case " << int(h);
            EXPECT_TRUE(error.contains(expected)) << label(r).toStdString() << ": " << error.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(r.name))) << label(r).toStdString() << ": " << error.toStdString();
            EXPECT_EQ(sheet.pluCount(), 0) << label(r).toStdString();
            EXPECT_TRUE(sheet.fileName().isEmpty());
            QFile::remove(path);
        }
    }
}

TEST(ReaderBounds, TextReadersSayWhatTheySizeBoundIsAndAFileOfZerosIsNoText)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("a.TXT"));
    makeHostile(Hostile::Huge, path);
    PluSheet sheet;
    QString error;
    EXPECT_FALSE(OpenSheet(sheet, path, 5, env(), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is 2.0 GB; a Yamato PLU file holds at most 32 MB"))) << error.toStdString();
    makeHostile(Hostile::Zeros, folder.file(QStringLiteral("a.TXP")));
    EXPECT_FALSE(OpenSheet(sheet, folder.file(QStringLiteral("a.TXP")), 1, env(), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("holds NUL bytes: it is no text file, so it is not read as a PLU sheet")))
        << error.toStdString();
}

TEST(ReaderBounds, SideFilesThatNoRealFileIsAreLeftOutAndTold)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("s.TXP"), "0\tApple\t31\t\t0\t250\t4\r\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.file(QStringLiteral("s.MSG"))));
    sparseFile(folder.file(QStringLiteral("s.REB")), 2ll * 1024 * 1024 * 1024);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(QStringLiteral("s.INFO"))).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(QStringLiteral("s.RSN"))).constData(), 0600), 0);
    PluSheet sheet;
    QStringList problems;
    QString error;
    ASSERT_TRUE(OpenSheet(sheet, folder.file(QStringLiteral("s.TXP")), 1, env(), &problems, &error)) << error.toStdString();
    EXPECT_EQ(sheet.pluCount(), 1);
    EXPECT_EQ(sheet.cell(ColName, 1), QStringLiteral("Apple"));
    const QString told = problems.join(u'\n');
    EXPECT_TRUE(told.contains(QStringLiteral("s.MSG is not a regular file"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("s.REB is 2.0 GB; a rebate map holds at most 4 MB"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("s.INFO is not a regular file"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("s.RSN is not a regular file"))) << told.toStdString();
}

// The sheet's lines are read while its side files are: what the side files tell still comes
// first, then what the lines tell, and a sheet that cannot be read says so whatever its side
// files did.
TEST(ReaderBounds, SideFilesAreToldBeforeTheLinesAndAnUnreadableSheetFailsTheOpen)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("s.TXP"), "0\tApple\t31\t\t0\t250\t4\r\n"
                                          "0\tPear\t32\t\t0\t300\t4\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t\tx\r\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(QStringLiteral("s.MSG"))).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(QStringLiteral("s.INFO"))).constData(), 0600), 0);
    PluSheet sheet;
    QStringList problems;
    QString error;
    ASSERT_TRUE(OpenSheet(sheet, folder.file(QStringLiteral("s.TXP")), 1, env(), &problems, &error)) << error.toStdString();
    EXPECT_EQ(sheet.cell(ColName, 1), QStringLiteral("Apple"));
    ASSERT_EQ(problems.size(), 3) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("s.MSG is not a regular file"))) << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains(QStringLiteral("s.INFO is not a regular file"))) << problems[1].toStdString();
    EXPECT_TRUE(problems[2].startsWith(QStringLiteral("s.TXP, line 2"))) << problems[2].toStdString();

    // A sheet of zeros is no text: the open fails with the sheet's own refusal.
    folder.write(QStringLiteral("z.TXP"), QByteArray(4096, '\0'));
    problems.clear();
    error.clear();
    EXPECT_FALSE(OpenSheet(sheet, folder.file(QStringLiteral("z.TXP")), 1, env(), &problems, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("z.TXP"))) << error.toStdString();
}

// Side files that could not be read are listed once each, by their full names also when the
// sheet was opened by a relative one, and a message file that could not be read is not read
// (nor told) again until it changes.
TEST(ReaderBounds, UnreadSideFilesAreListedOnceByFullNameAndNotRetriedUnchanged)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("s.TXP"), "0\tApple\t31\t\t0\t250\t4\r\n");
    sparseFile(folder.file(QStringLiteral("s.MSG")), 2ll * 1024 * 1024 * 1024);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(QStringLiteral("s.RSN"))).constData(), 0600), 0);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    PluSheet sheet;
    QStringList problems;
    QString error;
    const bool opened = OpenSheet(sheet, QStringLiteral("s.TXP"), 1, env(), &problems, &error);
    QDir::setCurrent(before);
    ASSERT_TRUE(opened) << error.toStdString();
    QStringList unread = sheet.unreadSideFiles;
    unread.sort();
    EXPECT_EQ(unread, (QStringList{folder.file(QStringLiteral("s.MSG")), folder.file(QStringLiteral("s.RSN"))}));
    for (int i = 0; i < 2; ++i) {
        QStringList again;
        EXPECT_FALSE(ReloadChangedMessageFile(sheet, &again));
        EXPECT_TRUE(again.isEmpty()) << again.join(u'\n').toStdString();
    }
    EXPECT_EQ(sheet.unreadSideFiles.count(folder.file(QStringLiteral("s.MSG"))), 1);
}

TEST(ReaderBounds, ReadingStopsAtTheRowLimitAndRepeatedProblemsAreOneLine)
{
    testsupport::TempFolder folder;
    // A line, many empty lines, and a line. A million lines is no real PLU list; of 50000 lines
    // the first 20000 are read, and no reader lists a problem per line.
    const auto file = [](int emptyLines) {
        QByteArray bytes = "1,Apple,250,22,0,x,msg\r\n";
        bytes += QByteArray(emptyLines, '\n');
        bytes += "2,Pear,300,22,0,x,msg\r\n";
        return bytes;
    };
    const QByteArray million = file(1000000), many = file(49998);
    for (const Reader &r : kReaders) {
        if (QByteArrayView(r.name).endsWith("PLU") || QByteArrayView(r.name).endsWith("XLS"))
            continue;   // binary files have no lines
        const QString path = folder.file(QLatin1String(r.name));
        folder.write(QLatin1String(r.name), million);
        PluSheet sheet;
        QStringList problems;
        QString error;
        EXPECT_FALSE(OpenSheet(sheet, path, r.filterIndex, env(), &problems, &error)) << label(r).toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("has more than 100000 lines;"))) << label(r).toStdString() << error.toStdString();

        folder.write(QLatin1String(r.name), many);
        problems.clear();
        OpenSheet(sheet, path, r.filterIndex, env(), &problems, &error);
        EXPECT_LE(problems.size(), 3) << label(r).toStdString() << ": " << problems.mid(0, 5).join(u'\n').toStdString();
        if (r.csvFormat) {
            // Lines 2.. of the first 20000 are empty: one line with their count, then the limit.
            const QString told = problems.join(u'\n');
            EXPECT_TRUE(told.contains(QStringLiteral(", line 2 and 19998 more lines: ")) ||
                        told.contains(QStringLiteral(", line 2 and 19999 more lines: "))) << label(r).toStdString() << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("%1 has 50000 lines; the first 20000 are read.").arg(QLatin1String(r.name))))
                << label(r).toStdString() << told.toStdString();
        }
        QFile::remove(path);
    }
    // A line reader passes empty lines, and tells the PLU lines past row 20000.
    QByteArray spaced;
    for (int i = 1; i <= 20002; ++i)
        spaced += QByteArray::number(i) + ",Apple,2.50,1,77\r\n\r\n";
    folder.write(QStringLiteral("y.TXT"), spaced);
    PluSheet sheet;
    QStringList problems;
    QString error;
    ASSERT_TRUE(OpenSheet(sheet, folder.file(QStringLiteral("y.TXT")), 5, env(), &problems, &error)) << error.toStdString();
    EXPECT_EQ(sheet.pluCount(), SheetRowCount);
    EXPECT_EQ(problems, QStringList{QStringLiteral("y.TXT, line 40001 and the lines after it are not read: the sheet holds 20000 PLUs.")});
}

TEST(ReaderBounds, ImportsRefuseWhatNoRealFileIs)
{
    testsupport::TempFolder folder;
    tmk::TConfig config(folder.path(), tmk::TConfig::Variant::PluManager);
    const tmk::PluImportSettings settings = tmk::importSettingsFrom(config, 2, folder.path());
    for (const char *name : {"a.xlsx", "a.xls", "a.txt"}) {
        for (Hostile h : kHostile) {
            const QString path = folder.file(QLatin1String(name));
            const QString expected = makeHostile(h, path);
            const QString what = QStringLiteral("%1 case %2").arg(QLatin1String(name)).arg(int(h));
            QList<QStringList> rows;
            bool workbook = true;
            QString error;
            EXPECT_FALSE(ReadImportSource(path, rows, &workbook, &error)) << what.toStdString();
            EXPECT_TRUE(error.contains(expected) && error.contains(QLatin1String(name))) << what.toStdString() << ": " << error.toStdString();
            PluSheet sheet;
            QStringList problems;
            error.clear();
            EXPECT_FALSE(ImportDataFile(sheet, path, settings, env().options, &problems, &error)) << what.toStdString();
            EXPECT_TRUE(error.contains(expected) && error.contains(QLatin1String(name))) << what.toStdString() << ": " << error.toStdString();
            EXPECT_EQ(sheet.pluCount(), 0);
            QFile::remove(path);
        }
    }
}
