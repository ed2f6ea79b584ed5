// Save stopped at every file replacement: the next open finds the old set of files or the new
// one, never a sheet beside side files of another save, and no temporary file stays behind.
#include "test_support.h"
#include "plu_manager/sheet_file.h"

#include "core/base/files.h"

#include <QDir>
#include <QMap>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace itemdesk;

namespace {

using FileSet = QMap<QString, QByteArray>;

FileSet filesIn(const QString &dir)
{
    FileSet out;
    const QDir d(dir);
    for (const QString &name : d.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(d.filePath(name));
        out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)"));
    }
    return out;
}

void putFiles(const QString &dir, const FileSet &set)
{
    const QDir d(dir);
    for (const QString &name : d.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(d.filePath(name));
    for (auto it = set.begin(); it != set.end(); ++it) {
        QFile f(d.filePath(it.key()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
}

SheetFileEnv env()
{
    SheetFileEnv e;
    e.options = {tmk::PluLineVariant::PluManager, false, false, false};
    return e;
}

PluSheet sheetOf(const QString &name, const QString &message, const QString &head, int rate)
{
    SheetRules r;
    r.priceDecimals = 2;
    PluSheet s(r);
    for (int row = 1; row <= 3; ++row) {
        s.setCell(ColName, row, QStringLiteral("%1 %2").arg(name).arg(row));
        s.setCell(ColLfCode, row, QString::number(100 + row));
        s.setCell(ColRebate, row, QString::number(row + (rate == 100 ? 0 : 10)));
    }
    s.setPluCount(3);
    s.messages = {message};
    s.infoTexts[1] = head;
    s.rebates.period.section(1, 0)[2] = quint8(rate);
    s.rebates.dates.items[0].isUse = rate != 100;
    return s;
}

// Runs the save in a child process that ends (as if killed) just before replacement number
// `stopAt` (from 0). True when the child got that far, false when the save ended before it.
bool saveStoppedAt(PluSheet &sheet, const QString &path, int stopAt)
{
    const pid_t child = fork();
    if (child == 0) {
        int seen = 0;
        tmk::files::setReplaceHook([&](const QString &) {
            if (seen++ == stopAt)
                _exit(9);
        });
        SaveSheet(sheet, path, 0, env());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 9;
}

// Runs the save in a child process that ends (as if killed) in the write that takes a file
// past `limit` bytes. True when the child ended there.
bool saveKilledPastSize(PluSheet &sheet, const QString &path, rlim_t limit)
{
    const pid_t child = fork();
    if (child == 0) {
        rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        std::signal(SIGXFSZ, [](int) { _exit(9); });
        SaveSheet(sheet, path, 0, env());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 9;
}

} // namespace

TEST(SheetSaveKill, AStoppedSaveLeavesTheOldSetOrTheNewOne)
{
    testsupport::TempFolder dir, fresh;
    const QString path = dir.file(QStringLiteral("shop.TXP"));
    PluSheet oldSheet = sheetOf(QStringLiteral("Old"), QStringLiteral("old message"), QStringLiteral("old head"), 100);
    PluSheet newSheet = sheetOf(QStringLiteral("New"), QStringLiteral("new message"), QStringLiteral("new head"), 70);
    QString error;
    ASSERT_TRUE(SaveSheet(oldSheet, path, 0, env(), &error)) << error.toStdString();
    const FileSet oldSet = filesIn(dir.path());
    ASSERT_TRUE(SaveSheet(newSheet, fresh.file(QStringLiteral("shop.TXP")), 0, env(), &error)) << error.toStdString();
    const FileSet newSet = filesIn(fresh.path());
    ASSERT_EQ(oldSet.keys(), newSet.keys());
    ASSERT_EQ(oldSet.size(), 6);   // .TXP, .REB, .MSG, .INFO, .RSC, .RSN
    for (const QString &name : oldSet.keys())
        ASSERT_NE(oldSet.value(name), newSet.value(name)) << name.toStdString();

    int stops = 0;
    for (int k = 0;; ++k) {
        SCOPED_TRACE(k);
        putFiles(dir.path(), oldSet);
        if (!saveStoppedAt(newSheet, path, k))
            break;
        ++stops;
        // The next open completes or drops what the stopped save left; then the folder holds
        // exactly one of the two sets, and the sheet read is that set's.
        PluSheet opened;
        QStringList problems;
        ASSERT_TRUE(OpenSheet(opened, path, 1, env(), &problems, &error)) << error.toStdString();
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        const FileSet now = filesIn(dir.path());
        EXPECT_TRUE(now == oldSet || now == newSet) << QStringList(now.keys()).join(u' ').toStdString();
        EXPECT_EQ(opened.cell(ColName, 1), now == newSet ? QStringLiteral("New 1") : QStringLiteral("Old 1"));
        // A save after a stopped one leaves nothing of it either.
        putFiles(dir.path(), oldSet);
        ASSERT_TRUE(saveStoppedAt(newSheet, path, k));
        ASSERT_TRUE(SaveSheet(oldSheet, path, 0, env(), &error)) << error.toStdString();
        EXPECT_EQ(filesIn(dir.path()), oldSet);
    }
    // The list of the set as it is written and when it is complete, then each of the six files.
    EXPECT_EQ(stops, 2 + 6);

    // Killed while the new files are written beside the old ones (the list of the set is in
    // place, the last new file is not complete): the next open finds the old set.
    int killedAfterList = 0;
    for (const QByteArray &bytes : newSet) {
        if (bytes.size() < 2)
            continue;
        SCOPED_TRACE(bytes.size());
        putFiles(dir.path(), oldSet);
        if (!saveKilledPastSize(newSheet, path, rlim_t(bytes.size() - 1)))
            continue;
        const FileSet left = filesIn(dir.path());
        bool listLeft = false;
        for (const QString &name : left.keys())
            listLeft = listLeft || name.endsWith(QLatin1String(".replacing"));
        killedAfterList += listLeft;
        PluSheet opened;
        QStringList problems;
        ASSERT_TRUE(OpenSheet(opened, path, 1, env(), &problems, &error)) << error.toStdString();
        EXPECT_TRUE(filesIn(dir.path()) == oldSet) << "left: " << QStringList(left.keys()).join(u' ').toStdString();
        EXPECT_EQ(opened.cell(ColName, 1), QStringLiteral("Old 1"));
    }
    EXPECT_GT(killedAfterList, 0);
}
