// The demo's simulated peers as scripts/run.sh starts them: a second start while the first one's
// scale or boot loader still runs uses that peer instead of failing on its address or taking its
// port away.
#include "program_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The process runs (it is there and has not ended as a zombie).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

// start_scale of the demo script in a shell of its own; the output and whether it succeeded.
bool startScale(const QString &state, QString *output)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("set -euo pipefail; BIN=\"$1\"; DEMO_STATE=\"$2\"; DEMO_SCALE_ADDRESS=127.0.189.1; PEERS=(); "
                               "source \"$3/scripts/demo_lib.sh\"; start_scale > \"$2/out\" 2>&1"),
                QStringLiteral("demo"), testsupport::programBinDir(), state, testsupport::sourceDir()});
    const bool ok = bash.waitForFinished(30000) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
    QFile out(state + QStringLiteral("/out"));
    if (out.open(QIODevice::ReadOnly))
        *output = QString::fromUtf8(out.readAll());
    return ok;
}

// A function of the demo script in a shell of its own; the output and whether it succeeded.
bool runDemoFunction(const QString &function, const QString &state, QString *output)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("set -euo pipefail; BIN=\"$1\"; DEMO_STATE=\"$2\"; PEERS=(); "
                               "source \"$3/scripts/demo_lib.sh\"; %1 > \"$2/out\" 2>&1").arg(function),
                QStringLiteral("demo"), testsupport::programBinDir(), state, testsupport::sourceDir()});
    const bool ok = bash.waitForFinished(30000) && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
    QFile out(state + QStringLiteral("/out"));
    if (out.open(QIODevice::ReadOnly))
        *output = QString::fromUtf8(out.readAll());
    return ok;
}

// Stops a peer the test started, whatever happens in the test.
struct StopPeer {
    qint64 pid;
    ~StopPeer()
    {
        ::kill(pid_t(pid), SIGTERM);
        const QDeadlineTimer deadline(10000);
        while (running(pid) && !deadline.hasExpired())
            QThread::msleep(20);
    }
};

// Opens the boot loader's port as Romflash does and synchronises: what the loader answers to "?".
QByteArray synchronise(const QString &link)
{
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return QByteArray("cannot open: ") + strerror(errno);
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 1;
        ::tcsetattr(fd, TCSANOW, &t);
    }
    QByteArray answer;
    if (::write(fd, "?", 1) == 1) {
        const QDeadlineTimer deadline(20000);
        char buf[64];
        while (!answer.contains("\r\n") && !deadline.hasExpired()) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                answer.append(buf, n);
        }
    }
    ::close(fd);
    return answer;
}

TEST(DemoScript, ASecondStartUsesTheDemoScaleAlreadyRunning)
{
    testsupport::TempFolder state;
    QString out;
    ASSERT_TRUE(startScale(state.path(), &out)) << out.toStdString();
    const qint64 first = state.read(QStringLiteral("demo-scale.pid")).trimmed().toLongLong();
    ASSERT_GT(first, 0) << out.toStdString();
    // Whatever happens below, the scale ends with the test.
    struct Stop {
        qint64 pid;
        ~Stop()
        {
            ::kill(pid_t(pid), SIGTERM);
            const QDeadlineTimer deadline(10000);
            while (running(pid) && !deadline.hasExpired())
                QThread::msleep(20);
        }
    } stop{first};
    EXPECT_TRUE(out.contains(QStringLiteral("Simulated scale on 127.0.189.1:5001"))) << out.toStdString();

    ASSERT_TRUE(startScale(state.path(), &out)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("is already running (process %1); it is used").arg(first))) << out.toStdString();
    EXPECT_EQ(state.read(QStringLiteral("demo-scale.pid")).trimmed().toLongLong(), first);
    EXPECT_TRUE(running(first));
}

} // namespace

namespace {

TEST(DemoScript, ASecondRomflashDemoLeavesTheFirstOnesBootLoaderAndPort)
{
    testsupport::TempFolder state;
    QString out;
    ASSERT_TRUE(runDemoFunction(QStringLiteral("start_isp"), state.path(), &out)) << out.toStdString();
    const qint64 first = state.read(QStringLiteral("demo-isp.pid")).trimmed().toLongLong();
    ASSERT_GT(first, 0) << out.toStdString();
    StopPeer stop{first};
    const QString link = state.file(QStringLiteral("demo-isp"));
    const QString device = QFileInfo(link).symLinkTarget();
    EXPECT_FALSE(device.isEmpty()) << out.toStdString();

    // The second demo's start has ended (its shell is gone): the first one's loader and link stay.
    ASSERT_TRUE(runDemoFunction(QStringLiteral("start_isp"), state.path(), &out)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("is already running (process %1); it is used").arg(first))) << out.toStdString();
    EXPECT_EQ(state.read(QStringLiteral("demo-isp.pid")).trimmed().toLongLong(), first);
    EXPECT_TRUE(running(first));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), device);
    EXPECT_EQ(synchronise(link), QByteArray("Synchronized\r\n"));
}

} // namespace

namespace {

// A run.sh's use of a shared peer in a shell of its own: it starts the peer (or joins the one
// running), says so by `ready`, starts a program as run.sh starts its own (SCALESUITE_DEMO_RUN
// set) that runs until `<name>-program-go` exists, waits for `go` and then ends as run.sh does.
QProcess *startUser(const QString &function, const QString &name, const QString &state)
{
    auto *bash = new QProcess;
    bash->setProcessChannelMode(QProcess::MergedChannels);
    bash->start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("set -euo pipefail; BIN=\"$1\"; DEMO_STATE=\"$2\"; DEMO_SCALE_ADDRESS=127.0.189.2; PEERS=(); "
                                "source \"$3/scripts/demo_lib.sh\"; trap release_peers EXIT; %1; "
                                "SCALESUITE_DEMO_RUN=$$ bash -c 'while [ ! -e \"$0\" ]; do sleep 0.05; done' \"$2/$4-program-go\" & "
                                "touch \"$2/$4-ready\"; while [ ! -e \"$2/$4-go\" ]; do sleep 0.05; done")
                     .arg(function),
                 QStringLiteral("demo"), testsupport::programBinDir(), state, testsupport::sourceDir(), name});
    return bash;
}

bool waitFor(const std::function<bool()> &condition, int ms = 30000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The first run.sh's end leaves the peer that a second one uses meanwhile (the scale, or the boot
// loader of a second Romflash); the peer stops with the last user, once the programs that user's
// demo started have ended, and a new start then starts it afresh.
TEST(DemoScript, ASharedPeerStopsOnlyWithItsLastUser)
{
    for (const auto &[function, name] : {std::pair{"start_scale", "demo-scale"}, std::pair{"start_isp", "demo-isp"}}) {
        SCOPED_TRACE(function);
        testsupport::TempFolder state;
        const auto exists = [&](const QString &file) { return QFile::exists(state.file(file)); };
        const auto touch = [&](const QString &file) { state.write(file, QByteArray()); };
        std::unique_ptr<QProcess> first(startUser(QLatin1String(function), QStringLiteral("a"), state.path()));
        ASSERT_TRUE(waitFor([&] { return exists(QStringLiteral("a-ready")) || first->state() == QProcess::NotRunning; }))
            << first->readAll().toStdString();
        ASSERT_TRUE(exists(QStringLiteral("a-ready"))) << first->readAll().toStdString();
        const qint64 peer = state.read(QLatin1String(name) + QStringLiteral(".pid")).trimmed().toLongLong();
        ASSERT_GT(peer, 0);
        StopPeer stop{peer};
        std::unique_ptr<QProcess> second(startUser(QLatin1String(function), QStringLiteral("b"), state.path()));
        ASSERT_TRUE(waitFor([&] { return exists(QStringLiteral("b-ready")) || second->state() == QProcess::NotRunning; }));
        ASSERT_TRUE(exists(QStringLiteral("b-ready"))) << second->readAll().toStdString();

        // The first ends while the second still runs: the peer stays.
        touch(QStringLiteral("a-program-go"));
        touch(QStringLiteral("a-go"));
        ASSERT_TRUE(first->waitForFinished(30000));
        EXPECT_EQ(first->exitCode(), 0) << first->readAll().toStdString();
        EXPECT_TRUE(running(peer));
        // The second's window ends, a program its demo started still runs: the peer stays.
        touch(QStringLiteral("b-go"));
        EXPECT_FALSE(second->waitForFinished(1000));
        EXPECT_TRUE(running(peer));
        // That program ends too: the last user stops the peer.
        touch(QStringLiteral("b-program-go"));
        ASSERT_TRUE(second->waitForFinished(30000));
        EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
        EXPECT_TRUE(second->readAll().contains("stay until the programs started from the demo have ended"));
        EXPECT_TRUE(waitFor([&] { return !running(peer); }, 10000));
        EXPECT_FALSE(exists(QLatin1String(name) + QStringLiteral(".pid")));
    }
}

} // namespace
