// The message-table merge stopped at every file replacement: the pair on disk is always one
// that the next merge turns into the same new pair, never a sheet and message file that
// disagree, and no file of the killed merge stays behind.
#include "core/base/files.h"
#include "core/plu_sheet.h"
#include "test_support.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tmk;

namespace {

QByteArray sheetLine(int lf, int messageNo, const QByteArray &tail = {})
{
    TPlu p;
    p.Name = "P" + QByteArray::number(lf);
    p.LfCode = lf;
    p.WeightUnit = 4;
    p.MessageNo = messageNo;
    return FormatPluLine(p, {}) + tail;
}

// Runs the merge in a child process that ends (as if killed) just before replacement number
// `stopAt` (from 0). True when the child got that far, false when the merge ended before it.
bool mergeStoppedAt(const testsupport::TempFolder &dir, int stopAt)
{
    const pid_t child = fork();
    if (child == 0) {
        int seen = 0;
        files::setReplaceHook([&](const QString &) {
            if (seen++ == stopAt)
                _exit(9);
        });
        MergeMessageTable(dir.file("S.MSG"), dir.file("S.TXP"), {});
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) == 9;
}

} // namespace

TEST(MessageTableKill, APairStoppedAtAnyReplacementEndsAsTheNewPair)
{
    testsupport::TempFolder dir;
    const QByteArray sheet = files::joinAnsiLines(
        {sheetLine(100, 5), sheetLine(200, 7, "\t2024-05-01\t0\t30"), sheetLine(300, 9), sheetLine(400, 1)});
    const QByteArray table = files::joinAnsiLines(
        {"[MessageTable]", "200=<MessageID=1>Two hundred", "400=<MessageID=1>Four<MessageID=2>hundred"});

    // The pair a merge that is never stopped makes.
    dir.write("S.TXP", sheet);
    dir.write("S.MSG", table);
    ASSERT_TRUE(MergeMessageTable(dir.file("S.MSG"), dir.file("S.TXP"), {}));
    const QByteArray newSheet = dir.read("S.TXP");
    const QByteArray newMessages = dir.read("S.MSG");
    ASSERT_NE(newSheet, sheet);

    int stops = 0;
    for (int k = 0;; ++k) {
        SCOPED_TRACE(k);
        dir.write("S.TXP", sheet);
        dir.write("S.MSG", table);
        if (!mergeStoppedAt(dir, k))
            break;
        ++stops;
        // Stopped: the message file is the table (and the sheet old or new), or both are new.
        const QByteArray s = dir.read("S.TXP"), m = dir.read("S.MSG");
        EXPECT_TRUE((m == table && (s == sheet || s == newSheet)) || (m == newMessages && s == newSheet));
        // The next download's merge ends with the new pair and leaves nothing else.
        if (m == table)
            EXPECT_TRUE(MergeMessageTable(dir.file("S.MSG"), dir.file("S.TXP"), {}));
        else
            EXPECT_FALSE(MergeMessageTable(dir.file("S.MSG"), dir.file("S.TXP"), {}));
        EXPECT_EQ(dir.read("S.TXP"), newSheet);
        EXPECT_EQ(dir.read("S.MSG"), newMessages);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"S.MSG", "S.TXP"}));
    }
    EXPECT_EQ(stops, 2);   // the sheet, then the message file
}
