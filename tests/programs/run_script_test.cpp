// scripts/run.sh builds what it starts and nothing else, and says before the build that the
// first one takes minutes. The script runs as the user starts it, from a copy of the scripts;
// only the build tool and the package query are stand-ins that note how they were called.
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// An executable script in `dir`.
void writeTool(const testsupport::TempFolder &folder, const QString &name, const QByteArray &script)
{
    folder.write(QStringLiteral("tools/") + name, script);
    QFile::setPermissions(folder.file(QStringLiteral("tools/") + name),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The build tool's dependencies of a target in the build tree: the phony target's inputs.
QString ninjaInputs(const QString &target)
{
    QProcess ninja;
    ninja.start(QStringLiteral("ninja"), {QStringLiteral("-C"), QDir(testsupport::programBinDir()).filePath(QStringLiteral("..")),
                                          QStringLiteral("-t"), QStringLiteral("query"), target});
    if (!ninja.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(ninja.readAllStandardOutput());
}

TEST(RunScript, BuildsOnlyTheProgramsAndTellsTheFirstBuildTakesMinutes)
{
    testsupport::TempFolder folder;
    QDir(folder.path()).mkpath(QStringLiteral("suite/scripts"));
    QDir(folder.path()).mkpath(QStringLiteral("tools"));
    for (const char *script : {"run.sh", "build.sh", "deps.sh", "demo_lib.sh"})
        ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + QStringLiteral("/scripts/") + QLatin1String(script),
                                folder.file(QStringLiteral("suite/scripts/") + QLatin1String(script))));
    // Every package is installed; the build tool notes its call and stops the script at the build.
    writeTool(folder, QStringLiteral("dpkg-query"), "#!/bin/sh\nprintf 'install ok installed'\n");
    writeTool(folder, QStringLiteral("cmake"),
              "#!/bin/sh\necho \"cmake $*\"\ncase \"$*\" in *--build*) exit 3;; esac\nexit 0\n");

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), folder.file(QStringLiteral("tools")) + u':' + env.value(QStringLiteral("PATH")));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {folder.file(QStringLiteral("suite/scripts/run.sh"))});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitCode(), 3) << out.toStdString();

    const qsizetype told = out.indexOf(QStringLiteral("the first build takes several minutes"));
    const qsizetype build = out.indexOf(QStringLiteral("cmake --build"));
    ASSERT_GE(build, 0) << out.toStdString();
    EXPECT_GE(told, 0) << out.toStdString();
    EXPECT_LT(told, build) << out.toStdString();
    const QString buildLine = out.mid(build).section(u'\n', 0, 0);
    EXPECT_TRUE(buildLine.endsWith(QStringLiteral("--target programs"))) << buildLine.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("cmake --build")), 1) << out.toStdString();

    // "programs" holds the four programs, their data files and the demos' simulated peers, and
    // no test or benchmark.
    const QString inputs = ninjaInputs(QStringLiteral("programs"));
    for (const char *needed : {"bin/TMK5824", "bin/Itemdesk", "bin/Tagsmith", "bin/Romflash", "bin/ScaleSim", "bin/isp_sim",
                               "tmk5824_data", "tagsmith_data", "romflash_data", "romflash_demo_data"})
        EXPECT_TRUE(inputs.contains(QLatin1String(needed))) << needed << " is not built:\n" << inputs.toStdString();
    for (const char *left : {"test_", "_bench", "fuzz", "transfer_soak", "printer_loader_sim"})
        EXPECT_FALSE(inputs.contains(QLatin1String(left))) << left << " is built for run.sh:\n" << inputs.toStdString();
}

} // namespace
