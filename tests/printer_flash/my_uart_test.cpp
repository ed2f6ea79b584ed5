// The serial port wrapper on a pseudo-terminal.
#include "test_support.h"

#include "printer_flash/my_uart.h"
#include "tools/sim_support/pty_link.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using romflash::TMyUart;

namespace {

class MyUartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(peer.open(QString(), &error)) << error.toStdString();
    }
    QByteArray peerRead(int count)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < count && t.elapsed() < 5000)
            got += peer.readSome(count - int(got.size()), 50);
        return got;
    }
    sim::PtyLink peer;
    std::atomic<bool> never{false};
};

TEST_F(MyUartTest, OpensExclusivelyAtTheRateAndReleasesOnClose)
{
    TMyUart a, b;
    EXPECT_TRUE(TMyUart::PortExists(peer.portPath()));
    EXPECT_FALSE(TMyUart::PortExists(QStringLiteral("/nonexistent/tty")));
    ASSERT_TRUE(a.Open(peer.portPath(), 1152000));
    EXPECT_TRUE(a.hasHandle());
    EXPECT_EQ(peer.lineRate(), 1152000);
    EXPECT_FALSE(b.Open(peer.portPath(), 9600)) << "a port held by another opener must not open";
    EXPECT_EQ(b.openError(), peer.portPath() + QStringLiteral(" is in use by another program")) << b.openError().toStdString();
    EXPECT_FALSE(b.hasHandle());
    a.Close();
    EXPECT_FALSE(a.hasHandle());
    EXPECT_TRUE(b.Open(peer.portPath(), 9600));
}

TEST_F(MyUartTest, ReadsByCountWithTimeOutAndFailsWithoutPort)
{
    TMyUart uart;
    char buffer[16] = {};
    EXPECT_EQ(uart.Read(buffer, 1, 15), -1);
    ASSERT_TRUE(uart.Open(peer.portPath(), 115200));

    QElapsedTimer t;
    t.start();
    EXPECT_EQ(uart.Read(buffer, 1, 15), 0) << "a silent line is a time-out, not a failure";
    EXPECT_LT(t.elapsed(), 1000);

    peer.writeAll("hello", never);
    EXPECT_EQ(uart.Read(buffer, 5, 2000), 5);
    EXPECT_EQ(QByteArray(buffer, 5), "hello");

    // Once bytes flow, a gap ends the read with what came, well before the read's time-out.
    peer.writeAll("ab", never);
    t.restart();
    EXPECT_EQ(uart.Read(buffer, 10, 5000), 2);
    EXPECT_LT(t.elapsed(), 2500);

    uart.markBusy();
    EXPECT_TRUE(uart.hasHandle());
    EXPECT_EQ(uart.Read(buffer, 1, 15), -1);
    EXPECT_FALSE(uart.Write("x", 1));
    uart.Close();
    EXPECT_FALSE(uart.hasHandle());
}

TEST_F(MyUartTest, WritesAndChangesRate)
{
    TMyUart uart;
    EXPECT_FALSE(uart.Write("x", 1));
    EXPECT_TRUE(uart.SetBaudRate(19200)) << "a closed port only keeps the rate";
    ASSERT_TRUE(uart.Open(peer.portPath(), 57600));
    EXPECT_EQ(uart.baudRate(), 57600);
    EXPECT_TRUE(uart.Write("", 0));
    EXPECT_TRUE(uart.Write("abc", 3));
    EXPECT_EQ(peerRead(3), "abc");
    EXPECT_TRUE(uart.SetBaudRate(57600));
    EXPECT_TRUE(uart.SetBaudRate(230400));
    EXPECT_EQ(peer.lineRate(), 230400);
}

// Bytes come in as they arrive, but a read hands over only what it was asked for: the rest
// waits for the next read, and what comes in while a long write waits for room is kept too.
TEST_F(MyUartTest, BytesArrivingAheadOfTheirReadAreKeptInOrder)
{
    TMyUart uart;
    ASSERT_TRUE(uart.Open(peer.portPath(), 1152000));
    peer.writeAll("0\r\n327441\r\n", never);
    QByteArray got;
    char c = 0;
    while (got.size() < 3 && uart.Read(&c, 1, 2000) == 1)
        got += c;
    EXPECT_EQ(got, "0\r\n");
    char buffer[16] = {};
    EXPECT_EQ(uart.Read(buffer, 8, 2000), 8);
    EXPECT_EQ(QByteArray(buffer, 8), "327441\r\n");

    // The far end answers while it is not yet reading, so the write stalls with the answer waiting.
    const QByteArray file(200000, 'F');
    QByteArray received;
    QThread *far = QThread::create([&] {
        peer.writeAll("late", never);
        QThread::msleep(300);
        received = peerRead(int(file.size()));
    });
    far->start();
    EXPECT_TRUE(uart.Write(file.constData(), int(file.size())));
    far->wait();
    delete far;
    EXPECT_EQ(received.size(), file.size());
    EXPECT_EQ(uart.Read(buffer, 4, 2000), 4);
    EXPECT_EQ(QByteArray(buffer, 4), "late");
    EXPECT_EQ(uart.Read(buffer, 1, 15), 0);
}

// A write from another thread (Send File while the worker reads) goes out between the reads.
TEST_F(MyUartTest, WriteFromAnotherThreadIsCarriedOutByTheReader)
{
    TMyUart uart;
    std::atomic<bool> opened{false}, stop{false};
    QThread *reader = QThread::create([&] {
        if (!uart.Open(peer.portPath(), 115200))
            return;
        opened = true;
        char buffer[64];
        while (!stop)
            uart.Read(buffer, sizeof buffer, 200);
        uart.Close();
    });
    reader->start();
    QElapsedTimer t;
    t.start();
    while (!opened && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(opened);
    const QByteArray file(3000, 'F');
    for (int at = 0; at < file.size(); at += 1024)
        EXPECT_TRUE(uart.Write(file.constData() + at, int(std::min<qsizetype>(1024, file.size() - at))));
    EXPECT_EQ(peerRead(3000), file);
    stop = true;
    reader->wait();
    delete reader;
    EXPECT_FALSE(uart.Write("x", 1)) << "nothing is written once the port is closed";
}

// A write from another thread that the owner has begun is reported by its own outcome, even
// when it takes longer than the time the writer waits for the owner to take it: Send File says
// "write failed" only for bytes that were not written.
TEST_F(MyUartTest, WriteTakenByTheOwnerIsReportedByItsOutcome)
{
    TMyUart uart;
    std::atomic<bool> opened{false}, stop{false};
    QThread *owner = QThread::create([&] {
        if (!uart.Open(peer.portPath(), 1152000))
            return;
        opened = true;
        QThread::msleep(2500); // busy elsewhere: the write is taken late
        char buffer[64];
        while (!stop)
            uart.Read(buffer, sizeof buffer, 200);
        uart.Close();
    });
    owner->start();
    QElapsedTimer t;
    t.start();
    while (!opened && t.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_TRUE(opened);
    // The far end reads nothing for 3.5 s, so the write stalls once the line's buffers are full;
    // the writer's own wait for the owner (wire time of the bytes + 2 s) is past by then.
    const QByteArray file(100000, 'F');
    QByteArray received;
    QThread *far = QThread::create([&] {
        QThread::msleep(3500);
        received = peerRead(int(file.size()));
    });
    far->start();
    EXPECT_TRUE(uart.Write(file.constData(), int(file.size())));
    far->wait();
    delete far;
    EXPECT_EQ(received.size(), file.size());
    stop = true;
    owner->wait();
    delete owner;
}

} // namespace
