// The day log is appended to only as a regular file or at the regular file a link names: a pipe
// in its place (which would wait for a reader) is refused at once with the file named.
#include "test_support.h"

#include "scale_link/transfer_run.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tmk5824;

TEST(DayLogKinds, APipeIsRefusedAtOnceAndALinkedLogGrowsWhereItPoints)
{
    testsupport::TempFolder dir;
    DayLog log(dir.path());
    const QByteArray today = QFile::encodeName(log.todayPath());
    ASSERT_EQ(::mkfifo(today.constData(), 0600), 0);
    QString error;
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(log.append({QStringLiteral("line")}, &error));
    EXPECT_LT(took.elapsed(), 1000);
    EXPECT_TRUE(error.contains(QFileInfo(log.todayPath()).fileName())) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(today.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    ASSERT_EQ(::unlink(today.constData()), 0);
    dir.write(QStringLiteral("kept.LOG"), "old\r\n");
    ASSERT_EQ(::symlink("kept.LOG", today.constData()), 0);
    ASSERT_TRUE(log.append({QStringLiteral("new")}, &error)) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("kept.LOG")), QByteArray("old\r\nnew\r\n"));
    EXPECT_TRUE(QFileInfo(log.todayPath()).isSymLink());
}
