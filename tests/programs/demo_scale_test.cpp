// The demo's simulated scale as scripts/run.sh starts it: a second start while the first one's
// scale still runs uses that scale instead of failing on its address.
#include "program_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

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
