// The test entry point's closer of modal windows: a check that fails in the callback meant to
// close a modal window (or before the window opened) ends the window, so the test fails instead of
// waiting for ever. Checked on a child run of this binary, whose failure is the point.
#include "test_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr char kChildRun[] = "SUITE_MODAL_CLOSER_CHILD";

// A dialog that will not be rejected, as one that asks before it closes and is told no.
class Stubborn : public QDialog {
public:
    void reject() override {}
};

} // namespace

// The child's part: runs only when the test below starts this binary for it.
TEST(ModalCloserChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kChildRun))
        GTEST_SKIP() << "started by ModalCloser only";
    QDialog plain;
    QTimer::singleShot(0, [] { FAIL() << "planted: the check that was to close the window fails"; });
    plain.exec();
    std::printf("plain window ended\n");
    Stubborn stubborn;
    QTimer::singleShot(0, [] { FAIL() << "planted again"; });
    stubborn.exec();
    std::printf("stubborn window ended\n");
    std::fflush(stdout);
}

TEST(ModalCloser, AFailedCheckEndsTheModalWindowsItLeftOpen)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildRun), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ModalCloserChild.Run")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Bounded only so that a closer that does not work fails this test rather than hanging it.
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the child's windows stayed open";
    }
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(child.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("plain window ended"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("stubborn window ended"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  FAILED  ] ModalCloserChild.Run"))) << out.toStdString();
}
