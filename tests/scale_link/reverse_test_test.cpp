// The reverse test echoes what a device sends on a pseudo-terminal.
#include "scale_link/reverse_test.h"
#include "sim_support/pty_link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(ReverseTest, EchoesWithoutNulsAndCountsTheWaits)
{
    sim::PtyLink pty;
    QString error;
    ASSERT_TRUE(pty.open(QString(), &error)) << error.toStdString();
    QStringList status;
    int beeps = 0;
    // The empty first argument is passed as is; the second callback collects every status text in
    // order, and the third counts beeps, which the test waits on before reading the last status.
    ReverseEcho echo({}, [&](const QString &t) { status << t; }, [&] { ++beeps; });
    ASSERT_TRUE(echo.open(pty.portPath(), &error)) << error.toStdString();

    const std::atomic<bool> stop{false};
    QByteArray back;
    // Clears the previous answer and writes, then alternates event processing with short reads
    // until the expected byte count arrives or five seconds pass; the stop flag is never set.
    auto exchange = [&](const QByteArray &out, int expected) {
        back.clear();
        pty.writeAll(out, stop);
        QDeadlineTimer deadline(5000);
        while (back.size() < expected && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            back += pty.readSome(64, 10);
        }
    };
    // Four bytes go out with a NUL in the middle; only three, "ABC", are expected back.
    exchange(QByteArray("AB\0C", 4), 3);
    EXPECT_EQ(back, QByteArray("ABC"));
    QDeadlineTimer deadline(5000);
    while (beeps < 1 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GE(beeps, 1);
    EXPECT_EQ(status.first(), QStringLiteral("Receive&Send data..."));
    EXPECT_EQ(status.last(), QStringLiteral("Waiting..."));
    exchange(QByteArray("xyz"), 3);
    EXPECT_EQ(back, QByteArray("xyz"));
    deadline = QDeadlineTimer(5000);
    while (beeps < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // After the second wait, the last status carries a suffix that the first wait's did not.
    EXPECT_EQ(status.last(), QStringLiteral("Waiting...>>>"));
}
