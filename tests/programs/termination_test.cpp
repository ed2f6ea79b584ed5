// A termination request ends every program within a few seconds whatever it is waiting on: a
// settings lock another program holds, a box its start opened before its event loop runs, a box
// its close would open. The files it was given stay whole. Each row ends the program itself
// (never waits on it for long), so a program that stays deaf fails its row instead of hanging the
// suite.
#include "program_process.h"

#include "core/base/program_env.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Row {
    const char *name;
    const char *program;
    // Prepares the program folder; the arguments to start the program with.
    std::function<QStringList(const testsupport::TempFolder &)> prepare;
    bool holdSettingsLock = false;
};

// A settings file of the user's: its lines must be there, whole, after the end.
const QByteArray kSettings = "[Shop]\r\nOwner=Mine\r\n";

const Row kRows[] = {
    {"TMK5824 on a settings lock another program holds", "TMK5824", [](const testsupport::TempFolder &) { return QStringList(); }, true},
    {"Itemdesk on a settings lock another program holds", "Itemdesk", [](const testsupport::TempFolder &) { return QStringList(); }, true},
    {"Tagsmith on a settings lock another program holds", "Tagsmith", [](const testsupport::TempFolder &) { return QStringList(); }, true},
    {"TMK5824 with a box of its start open", "TMK5824",
     [](const testsupport::TempFolder &f) {
         f.write(QStringLiteral("shop.CVX"), "\t\tY\tone\r\n");   // a short line: told in a box
         return QStringList{QStringLiteral("shop.CVX")};
     }},
    {"Itemdesk with a box of its start open", "Itemdesk",
     [](const testsupport::TempFolder &f) {
         EXPECT_EQ(::mkfifo(QFile::encodeName(f.file(QStringLiteral("shop.TXP"))).constData(), 0600), 0);
         return QStringList{f.file(QStringLiteral("shop.TXP"))};
     }},
    {"Tagsmith with a box of its start open", "Tagsmith",
     [](const testsupport::TempFolder &f) {
         f.write(QStringLiteral("junk.scr"), "no label at all");
         return QStringList{f.file(QStringLiteral("junk.scr"))};
     }},
    {"Romflash whose settings cannot be saved at its close", "Romflash",
     [](const testsupport::TempFolder &f) {
         EXPECT_EQ(::mkfifo(QFile::encodeName(f.file(QStringLiteral("iap.ini"))).constData(), 0600), 0);
         return QStringList();
     }},
};

} // namespace

TEST(Termination, EveryProgramEndsSoonAfterATerminationRequestWhateverItWaitsOn)
{
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.name);
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), kSettings);
        const QStringList args = r.prepare(folder);
        int held = -1;
        if (r.holdSettingsLock) {
            held = ::open(QFile::encodeName(folder.file(QStringLiteral(".SYSTEM.CFG.lock"))).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        QProcess p;
        testsupport::startProgram(p, QString::fromLatin1(r.program), folder.path(), args);
        ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
        ASSERT_TRUE(testsupport::waitForTerminationHandler(p)) << p.readAllStandardError().toStdString();
        // Let it reach what it waits on (a box, the lock), then ask it to end.
        EXPECT_FALSE(p.waitForFinished(1500)) << "ended by itself: " << p.readAllStandardError().toStdString();
        QElapsedTimer clock;
        clock.start();
        p.terminate();
        const bool ended = p.waitForFinished(tmk::kTerminationGraceMs + 1500);
        EXPECT_TRUE(ended) << "still running " << clock.elapsed() << " ms after the request";
        if (!ended) {
            p.kill();
            p.waitForFinished(10000);
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        if (held >= 0)
            ::close(held);
        // Whole, with the user's lines: as it was when the lock was held, else with what the
        // start completes.
        if (r.holdSettingsLock) {
            EXPECT_EQ(folder.read(QStringLiteral("SYSTEM.CFG")), kSettings);
        } else {
            EXPECT_TRUE(folder.read(QStringLiteral("SYSTEM.CFG")).startsWith(kSettings)) << folder.read(QStringLiteral("SYSTEM.CFG")).constData();
        }
        struct stat st {};
        if (::lstat(QFile::encodeName(folder.file(QStringLiteral("iap.ini"))).constData(), &st) == 0) {
            EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size == 0) << "iap.ini was cut";
        }
    }
}

// A program whose settings lock another program holds still starts and says who holds it;
// its settings file is left as it was.
TEST(Termination, AHeldSettingsLockIsToldAndTheProgramStarts)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), kSettings);
    const int held = ::open(QFile::encodeName(folder.file(QStringLiteral(".SYSTEM.CFG.lock"))).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    QProcess p;
    testsupport::startProgram(p, QStringLiteral("TMK5824"), folder.path());
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    QByteArray err;
    const QDeadlineTimer deadline(30000);
    while (!err.contains("held by") && p.state() == QProcess::Running && !deadline.hasExpired()) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    EXPECT_TRUE(err.contains(QStringLiteral("process %1").arg(::getpid()).toUtf8())) << err.constData();
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    if (!p.waitForFinished(tmk::kTerminationGraceMs + 1500)) {
        ADD_FAILURE() << "still running after the termination request";
        p.kill();
        p.waitForFinished(10000);
    }
    ::close(held);
    EXPECT_EQ(folder.read(QStringLiteral("SYSTEM.CFG")), kSettings);
}
