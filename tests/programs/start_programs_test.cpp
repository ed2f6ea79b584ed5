// Each program starts on the offscreen platform, shows its main window and ends cleanly on
// a termination request.
#include "program_process.h"

#include <gtest/gtest.h>

namespace {

class ProgramStart : public ::testing::TestWithParam<const char *> {};

// Started from a session without a runtime folder (cron, su, a bare X server), it makes its own
// and says nothing about it on the terminal.
TEST_P(ProgramStart, StartsAndClosesCleanly)
{
    testsupport::TempFolder folder;
    testsupport::TempFolder temp;
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    p.setProcessEnvironment(env);
    testsupport::startProgram(p, QString::fromLatin1(GetParam()), folder.path());
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    ASSERT_TRUE(testsupport::waitForTerminationHandler(p)) << p.readAllStandardError().toStdString();
    // Still running after its start-up: it did not fail on an empty program folder.
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QByteArray errors = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("XDG_RUNTIME_DIR")) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramStart,
                         ::testing::Values("TMK5824", "Itemdesk", "Tagsmith", "Romflash"));

} // namespace
