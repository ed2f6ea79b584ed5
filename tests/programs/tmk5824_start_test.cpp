// TMK5824 as a program: it opens the link file named by its argument, and a termination request
// ends it at once even while a message box is open.
#include "program_process.h"

#include "core/base/program_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

TEST(Tmk5824Program, EndsOnTerminationEvenWithAMessageBoxOpen)
{
    testsupport::TempFolder folder;
    // A short line: the program shows what it could not read in a message box.
    folder.write(QStringLiteral("shop.CVX"), "\t\tY\tone\r\n");
    QProcess p;
    testsupport::startProgram(p, QStringLiteral("TMK5824"), folder.path(), {QStringLiteral("shop.CVX")});
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    ASSERT_TRUE(testsupport::waitForTerminationHandler(p)) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(p.waitForFinished(2000)) << p.readAllStandardError().toStdString();
    QElapsedTimer clock;
    clock.start();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // Opening the file wrote its name as the last link file only on Save: nothing else changed.
    EXPECT_EQ(folder.read(QStringLiteral("shop.CVX")), QByteArray("\t\tY\tone\r\n"));
}

TEST(Tmk5824Program, ASecondCopyOnTheSameFolderSaysSoAndEnds)
{
    testsupport::TempFolder folder;
    // The first copy's lock, held here.
    const tmk::InstanceLock first(folder.path(), QStringLiteral("TMK5824"));
    ASSERT_EQ(first.result(), tmk::InstanceLock::Acquired);
    QProcess p;
    testsupport::startProgram(p, QStringLiteral("TMK5824"), folder.path());
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    QByteArray err;
    const QDeadlineTimer deadline(60000);
    while (!err.contains("already running") && p.state() == QProcess::Running && !deadline.hasExpired()) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("TMK5824 is already running on the program folder")) << err.constData();
    // It ended its start there: no settings file was made in the folder.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("SYSTEM.CFG"))));
    p.terminate(); // closes the message box
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
}

// Notices that cannot work (the notice folder is a file): TMK5824 starts without a box about it
// and says so in the day log, naming the folder and why; the file is left as it was.
TEST(Tmk5824Program, NoticesThatCannotWorkAreToldInTheDayLogNotInABox)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("notices"), "mine");
    qputenv("SCALESUITE_NOTICE_DIR", QFile::encodeName(folder.file(QStringLiteral("notices"))));
    QProcess p;
    testsupport::startProgram(p, QStringLiteral("TMK5824"), folder.path());
    qunsetenv("SCALESUITE_NOTICE_DIR");
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    ASSERT_TRUE(testsupport::waitForTerminationHandler(p)) << p.readAllStandardError().toStdString();
    QByteArray log;
    const QDeadlineTimer deadline(20000);
    while (!log.contains("front") && !deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForFinished(50);
        for (const QString &name : QDir(folder.path()).entryList({QStringLiteral("*.LOG")}, QDir::Files))
            log = folder.read(name);
    }
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(log.contains("cannot bring this window to the front")) << log.constData();
    EXPECT_TRUE(log.contains(QFile::encodeName(folder.file(QStringLiteral("notices"))))) << log.constData();
    EXPECT_TRUE(log.contains("not a folder")) << log.constData();
    // Nothing of it in the start's problems, which open a box.
    EXPECT_FALSE(err.contains(QStringLiteral("cannot bring this window"))) << err.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("notices")), QByteArray("mine"));
}

} // namespace
