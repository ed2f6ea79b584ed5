// The programs' start-up settings: a fresh program folder is completed, and damaged settings
// files still let every program start, with the problems told.
#include "program_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    const QByteArray damaged = "[Decimal]\r\nPosition=two\r\n[Shop]\r\nOwner=Mine\r\n\xFF\x01garbage\r\n[Lang";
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

namespace {

// A settings or language file that is a pipe: the program starts (it never opens the pipe for
// reading, which would wait for a writer for ever), tells the file where it prints its start's
// problems, ends on a termination request, and leaves the pipe a pipe. Romflash asks about its
// settings that cannot be saved when it closes, so it is only started here.
TEST(StartupSettings, ASettingsFileThatIsAPipeIsToldAndTheProgramStartsAndEnds)
{
    struct Case {
        const char *program, *name;
        bool toldOnStderr, closes;
    };
    const Case cases[] = {{"TMK5824", "SYSTEM.CFG", true, true},
                          {"TMK5824", "tmk5824_en.lng", true, true},
                          {"Itemdesk", "SYSTEM.CFG", true, true},
                          {"Tagsmith", "SYSTEM.CFG", false, true},
                          {"Romflash", "iap.ini", false, false}};
    for (const Case &c : cases) {
        testsupport::TempFolder folder;
        const QString path = folder.file(QLatin1String(c.name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QProcess p;
        testsupport::startProgram(p, QString::fromLatin1(c.program), folder.path());
        ASSERT_TRUE(p.waitForStarted(10000)) << c.program;
        const bool started = testsupport::waitForTerminationHandler(p, 20000);
        EXPECT_TRUE(started) << c.program << " with " << c.name << " as a pipe: it never got through its start";
        if (!started || !c.closes) {
            p.kill();
            p.waitForFinished(10000);
        } else {
            EXPECT_FALSE(p.waitForFinished(1000)) << c.program << " ended early";
            p.terminate();
            EXPECT_TRUE(p.waitForFinished(10000)) << c.program;
            EXPECT_EQ(p.exitCode(), 0) << c.program;
        }
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (c.toldOnStderr) {
            EXPECT_TRUE(err.contains(QStringLiteral("%1 cannot be read (%1 is not a regular file").arg(path)))
                << c.program << ": " << err.toStdString();
        }
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << c.program;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.program << ": " << c.name << " was replaced";
    }
}

} // namespace

namespace {

// A settings or language file with NUL bytes in every program: it is not read, the programs
// that print their start's problems name it and why, and no program writes over it (the keys
// a start writes back included). Romflash asks about settings it cannot save when it closes,
// so it is only started here.
TEST(StartupSettings, ASettingsFileWithNulBytesIsToldAndNeverWrittenOver)
{
    struct Case {
        const char *program, *name;
        bool toldOnStderr, closes;
    };
    const Case cases[] = {{"TMK5824", "SYSTEM.CFG", true, true},
                          {"TMK5824", "tmk5824_en.lng", true, true},
                          {"Itemdesk", "SYSTEM.CFG", true, true},
                          {"Tagsmith", "SYSTEM.CFG", false, true},
                          {"Romflash", "iap.ini", false, false}};
    QByteArray damaged("[Language]\r\nlngstr=_en\r\n");
    while (damaged.size() < 200 * 1024)
        damaged += QByteArray("[Shop") + QByteArray::number(damaged.size()) + "]\r\nOwner=Mine\r\n" + QByteArray(1, '\0');
    for (const Case &c : cases) {
        testsupport::TempFolder folder;
        folder.write(QLatin1String(c.name), damaged);
        QProcess p;
        testsupport::startProgram(p, QString::fromLatin1(c.program), folder.path());
        ASSERT_TRUE(p.waitForStarted(10000)) << c.program;
        const bool started = testsupport::waitForTerminationHandler(p, 20000);
        EXPECT_TRUE(started) << c.program << " with " << c.name << ": it never got through its start";
        if (!started || !c.closes) {
            p.kill();
            p.waitForFinished(10000);
        } else {
            EXPECT_FALSE(p.waitForFinished(1000)) << c.program << " ended early";
            p.terminate();
            EXPECT_TRUE(p.waitForFinished(10000)) << c.program;
        }
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (c.toldOnStderr) {
            EXPECT_TRUE(err.contains(QStringLiteral("%1 cannot be read").arg(folder.file(QLatin1String(c.name))))
                        && err.contains(QStringLiteral("holds NUL bytes")))
                << c.program << ": " << err.toStdString();
        }
        EXPECT_EQ(folder.read(QLatin1String(c.name)), damaged) << c.program << ": " << c.name << " was written over";
    }
}

} // namespace
