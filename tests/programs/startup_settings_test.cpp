// The programs' start-up settings: a fresh program folder is completed, and damaged settings
// files still let every program start, with the problems told.
#include "program_process.h"

#include <gtest/gtest.h>

namespace {

// Starts the program in the folder, lets it settle, ends it; returns its standard error.
QString runOnce(const QString &program, const QString &folder)
{
    QProcess p;
    testsupport::startProgram(p, program, folder);
    EXPECT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    EXPECT_TRUE(testsupport::waitForTerminationHandler(p)) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(p.waitForFinished(1500)) << "ended early: " << p.readAllStandardError().toStdString();
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    return QString::fromLocal8Bit(p.readAllStandardError());
}

TEST(StartupSettings, Tmk5824CompletesAFreshProgramFolder)
{
    testsupport::TempFolder folder;
    const QString err = runOnce(QStringLiteral("TMK5824"), folder.path());
    EXPECT_FALSE(err.contains(QStringLiteral("SYSTEM.CFG"))) << err.toStdString();
    const QByteArray cfg = folder.read(QStringLiteral("SYSTEM.CFG"));
    EXPECT_TRUE(cfg.contains("name43=Barcode chksum2\r\n")) << cfg.constData();
    EXPECT_TRUE(cfg.contains("IsConfirmMakeFont=1\r\n")) << cfg.constData();
    EXPECT_TRUE(folder.read(QStringLiteral("tmk5824_en.lng")).contains("sButtonCancel=Cancel\r\n"));
}

TEST(StartupSettings, DamagedSettingsFilesAreToldAndTheOtherLinesKept)
{
    const QByteArray damaged = "[Decimal]\r\nPosition=two\r\n[Shop]\r\nOwner=Mine\r\n\xFF\x00\x01garbage\r\n[Lang";
    for (const char *program : {"TMK5824", "Itemdesk", "Tagsmith"}) {
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), damaged);
        folder.write(QStringLiteral("tmk5824_en.lng"), QByteArray("\xFF\xFE[\x00S\x00", 6)); // cut UTF-16
        const QString err = runOnce(QString::fromLatin1(program), folder.path());
        if (QLatin1String(program) == QLatin1String("TMK5824")) {
            EXPECT_TRUE(err.contains(QStringLiteral("[Decimal] Position=two is not a number"))) << err.toStdString();
        }
        EXPECT_TRUE(folder.read(QStringLiteral("SYSTEM.CFG")).contains("[Shop]\r\nOwner=Mine\r\n")) << program;
    }
}

} // namespace
