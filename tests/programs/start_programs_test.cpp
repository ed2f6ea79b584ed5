// Each program starts on the offscreen platform, shows its main window and ends cleanly on
// a termination request.
#include "program_process.h"

#include <gtest/gtest.h>

namespace {

class ProgramStart : public ::testing::TestWithParam<const char *> {};

TEST_P(ProgramStart, StartsAndClosesCleanly)
{
    testsupport::TempFolder folder;
    QProcess p;
    testsupport::startProgram(p, QString::fromLatin1(GetParam()), folder.path());
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    ASSERT_TRUE(testsupport::waitForTerminationHandler(p)) << p.readAllStandardError().toStdString();
    // Still running after its start-up: it did not fail on an empty program folder.
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramStart,
                         ::testing::Values("TMK5824", "Itemdesk", "Tagsmith", "Romflash"));

} // namespace
