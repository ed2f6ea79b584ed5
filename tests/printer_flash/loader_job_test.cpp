// The printer loader jobs against the simulated printer, over a pseudo-terminal and over UDP.
#include "worker_support.h"

#include "tools/printer_loader_sim/printer_loader_sim.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace romflash;
using Frame = sim::PrinterLoaderSim::Frame;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

class LoaderJobTest : public ::testing::Test {
protected:
    // Serial on a pseudo-terminal, or UDP on a loopback address of its own.
    void start(bool udp, const char *udpAddress = "127.0.0.21")
    {
        sim::PrinterLoaderSim::Options options;
        options.serial = !udp;
        options.udp = udp;
        options.udpAddress = QString::fromLatin1(udpAddress);
        options.udpPort = 0;
        printer = std::make_unique<sim::PrinterLoaderSim>(options);
        QString error;
        ASSERT_TRUE(printer->start(&error)) << error.toStdString();
        TCommThread &w = rig.worker;
        w.portName = udp ? kUdpPortName : printer->portPath();
        w.udpHost = options.udpAddress;
        w.udpPort = QString::number(printer->udpPort());
        w.startRate = 9600;
        w.downloadRate = 115200;
        w.windowSize = 0;
    }
    QList<Frame> framesOf(quint16 command) const
    {
        QList<Frame> out;
        for (const Frame &f : printer->frames())
            if (f.command == command)
                out << f;
        return out;
    }

    testsupport::WorkerRig rig;
    std::unique_ptr<sim::PrinterLoaderSim> printer;
};

TEST_F(LoaderJobTest, TestIdentifiesThePrinterAndSwitchesTheRateBack)
{
    start(false);
    ASSERT_EQ(rig.worker.runJob(JobTest), ErrNone) << rig.debugLog().toStdString();
    EXPECT_EQ(rig.worker.deviceName(), "HDX 7746");
    const QList<Frame> rates = framesOf(0x2B);
    ASSERT_EQ(rates.size(), 2);
    EXPECT_EQ(rates[0].parameter, 115200u);
    EXPECT_EQ(rates[1].parameter, 9600u);
    EXPECT_FALSE(rig.worker.uart().hasHandle());
    const QString log = rig.debugLog();
    EXPECT_TRUE(log.contains("OPEN " + rig.worker.portName + " "));
    // "CLOSE " and the time stamp, which has a blank of its own at the front.
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("^CLOSE  \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d{3} \r?$"),
                                                QRegularExpression::MultilineOption)))
        << log.toStdString();
}

// With the line already at the download rate, no rate change is sent.
TEST_F(LoaderJobTest, NoRateChangeWhenTheLineRunsAtThatRate)
{
    start(false);
    rig.worker.downloadRate = rig.worker.startRate = 9600;
    ASSERT_EQ(rig.worker.runJob(JobTest), ErrNone);
    EXPECT_TRUE(framesOf(0x2B).isEmpty());
}

TEST_F(LoaderJobTest, ConnectionFailuresHaveTheirErrorCodes)
{
    struct Case {
        const char *name;
        std::function<void(sim::PrinterLoaderSim &, TCommThread &)> setup;
        int error;
    };
    const Case cases[] = {
        {"another model", [](auto &p, auto &) { p.setModelName("HDX 9999"); }, ErrUnknownDevice},
        // A short name leaves the rest of the request in place, which names no model.
        {"short model name", [](auto &p, auto &) { p.setModelName("HDX"); }, ErrUnknownDevice},
        {"no identify reply", [](auto &p, auto &) { p.setSilentCommands({0x20}); }, ErrDeviceNotAck},
        {"rate change unanswered", [](auto &p, auto &) { p.setSilentCommands({0x2B}); }, ErrSetBaud},
        {"no port", [](auto &, auto &w) { w.portName = QStringLiteral("/dev/nonexistent-tty"); }, ErrOpenPort},
        // Stray bytes and a lone 03h ahead of each reply, and a first reply with a broken header.
        {"noise before replies", [](auto &p, auto &) { p.setStrayBeforeReply(QByteArray("xy\x03\x03", 4)); }, ErrNone},
        {"broken header once", [](auto &p, auto &) { p.setCorruptHeaders(1); }, ErrNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(false);
        c.setup(*printer, rig.worker);
        EXPECT_EQ(rig.worker.runJob(JobTest), c.error);
        EXPECT_FALSE(rig.worker.uart().hasHandle());
        printer.reset();
    }
    EXPECT_EQ(rig.worker.deviceName(), "HDX 7746");
}

// A false frame start whose header check fails does not hide the reply behind it: the scan goes
// on from the byte after the false 03h, and the first try's reply is taken.
TEST_F(LoaderJobTest, ReceiverResynchronisesAfterABadHeader)
{
    start(false);
    // With the reply's first bytes, these make a header whose check fails.
    printer->setStrayBeforeReply(QByteArray("\x03\xFE\x55\x55\x55", 5));
    ASSERT_EQ(rig.worker.runJob(JobTest), ErrNone) << rig.debugLog().toStdString();
    EXPECT_EQ(framesOf(0x20).size(), 1);
    EXPECT_EQ(framesOf(0x2B).size(), 2);
}

TEST_F(LoaderJobTest, ProgramUpdateSendsWholeBlocksAndEndsTheUpdate)
{
    struct Case {
        bool udp;
        int window;
        int size;
    };
    // A 300-byte file is two blocks, the second with 212 bytes of FFh; over UDP the window is not used.
    for (const Case c : {Case{false, 0, 300}, Case{false, 2, 5000}, Case{false, 6, 9000}, Case{true, 3, 3000}}) {
        SCOPED_TRACE(testing::Message() << "udp " << c.udp << " window " << c.window << " size " << c.size);
        start(c.udp);
        const QByteArray file = pattern(c.size, c.window);
        rig.worker.windowSize = c.window;
        rig.worker.dataStream = file;
        ASSERT_EQ(rig.worker.runJob(JobProgramUpdate), ErrNone) << rig.debugLog().right(2000).toStdString();
        const int blocks = (c.size + 255) / 256;
        const QByteArray expected = file + QByteArray(blocks * 256 - c.size, '\xFF');
        EXPECT_TRUE(printer->programImage() == expected);
        EXPECT_TRUE(printer->programEnded());
        const QList<Frame> sent = framesOf(0x2E);
        ASSERT_EQ(sent.size(), blocks);
        for (int i = 0; i < blocks; ++i) {
            EXPECT_EQ(sent[i].parameter, quint32(256 * i));
            EXPECT_EQ(sent[i].data.size(), 256);
        }
        const QList<Frame> modes = framesOf(0x2F);
        ASSERT_EQ(modes.size(), 2);
        EXPECT_EQ(modes[0].parameter, 0u);
        EXPECT_EQ(modes[1].parameter, 0xFFFFFFFFu);
        EXPECT_FALSE(rig.worker.uart().hasHandle());
        printer.reset();
    }
}

TEST_F(LoaderJobTest, WindowedTransferRefusesAcksOutOfOrder)
{
    start(false);
    printer->setReorderAcks(true);
    rig.worker.windowSize = 3;
    rig.worker.dataStream = pattern(2048, 1);
    EXPECT_EQ(rig.worker.runJob(JobProgramUpdate), ErrDeviceNotAck);
    // The third block was sent before the first ack was awaited.
    EXPECT_GE(framesOf(0x2E).size(), 3);
    EXPECT_FALSE(printer->programEnded());
}

// A window of w leaves at most w blocks unanswered: a printer that answers none gets w blocks
// and the job ends for want of an ack.
TEST_F(LoaderJobTest, WindowSendsAheadNoMoreThanItsSize)
{
    for (const int window : {3, 6}) {
        SCOPED_TRACE(window);
        start(false);
        printer->setSilentCommands({0x2E});
        rig.worker.windowSize = window;
        rig.worker.dataStream = pattern(4096, 2);
        EXPECT_EQ(rig.worker.runJob(JobProgramUpdate), ErrDeviceNotAck);
        EXPECT_EQ(framesOf(0x2E).size(), window);
        printer.reset();
    }
}

TEST_F(LoaderJobTest, CancelWhileWaitingForAReplyOrAckIsNoAck)
{
    // A printer that takes blocks but never answers them; Cancel comes while the tool waits for
    // the reply (stop-and-wait) or for the first ack once the window is full.
    for (const int window : {0, 3}) {
        SCOPED_TRACE(window);
        start(false);
        printer->setSilentCommands({0x2E});
        rig.worker.windowSize = window;
        rig.worker.dataStream = pattern(4096, 2);
        const int sent = std::max(window, 1);
        const int error = rig.runCancelling(JobProgramUpdate, [&] { return framesOf(0x2E).size() >= sent; });
        EXPECT_EQ(error, ErrDeviceNotAck);
        EXPECT_FALSE(rig.worker.uart().hasHandle());
        printer.reset();
    }
}

TEST_F(LoaderJobTest, DataReadAppendsRepliesAndEndsOnEmptyData)
{
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp);
        start(udp, "127.0.0.22");
        const QByteArray memory = pattern(2048, 5);
        printer->setMemory(0x1000, memory);
        rig.worker.readCommand = 0x2C;
        ASSERT_EQ(rig.worker.runJob(JobDataRead, 0x1100, 1000), ErrNone);
        // Every reply is appended whole: four replies of 256 bytes.
        EXPECT_TRUE(rig.worker.dataStream == memory.mid(0x100, 1024));
        const QList<Frame> reads = framesOf(0x2C);
        ASSERT_EQ(reads.size(), 4);
        EXPECT_EQ(reads[3].parameter, 0x1100u + 768);

        // A printer that answers without data does not keep the job going.
        printer->setReadChunk(0);
        EXPECT_EQ(rig.worker.runJob(JobDataRead, 0, 16), ErrDeviceNotAck);
        EXPECT_FALSE(rig.worker.uart().hasHandle());
        printer.reset();
    }
}

TEST_F(LoaderJobTest, FontDownloadSendsEachFileAtItsAddress)
{
    start(false);
    const QByteArray a = pattern(700, 3), b = pattern(5000, 4);
    rig.folder.write(QStringLiteral("a.bin"), a);
    rig.folder.write(QStringLiteral("b.bin"), b);
    rig.worker.fontJobs = {
        {rig.folder.file(QStringLiteral("a.bin")), QStringLiteral("a.bin"), 0x2D, 0x10000},
        {rig.folder.file(QStringLiteral("-")), QStringLiteral("-"), 0x2D, 0},
        {rig.folder.file(QStringLiteral("gone.bin")), QStringLiteral("gone.bin"), 0x2D, 0},
        {rig.folder.file(QStringLiteral("b.bin")), QStringLiteral("b.bin"), 0x3A, 0x200000},
    };
    rig.worker.windowSize = 2;
    QStringList lines;
    QObject context;
    QObject::connect(&rig.worker, &TCommThread::windowLine, &context, [&](const QString &l) { lines << l; });
    ASSERT_EQ(rig.worker.runJob(JobFontDownload), ErrNone) << rig.debugLog().right(2000).toStdString();
    EXPECT_TRUE(printer->memory(0x10000, 700) == a);
    EXPECT_TRUE(printer->memory(0x200000, 5000) == b);
    const QList<Frame> last = framesOf(0x3A);
    ASSERT_EQ(last.size(), 20);
    EXPECT_EQ(last.last().parameter, 0x200000u + 19 * 256);
    EXPECT_EQ(last.last().data.size(), 5000 - 19 * 256);
    EXPECT_EQ(framesOf(0x2F).value(0).parameter, 1u);
    EXPECT_EQ(printer->lastLineRate(), 9600);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Start a.bin");
    EXPECT_TRUE(lines[1].startsWith("......OK,Used: "));
    EXPECT_EQ(lines[2], "gone.binFile: " + rig.folder.file(QStringLiteral("gone.bin")) + " not exists...skip");
    EXPECT_EQ(lines[3], "Start b.bin");
}

// The acks still out after the last file are collected before the rate goes back: a last block
// that is never acknowledged fails the job.
TEST_F(LoaderJobTest, FontDownloadCollectsTheOutstandingAcks)
{
    start(false);
    rig.folder.write(QStringLiteral("a.bin"), pattern(5 * 256, 6));
    rig.worker.fontJobs = {{rig.folder.file(QStringLiteral("a.bin")), QStringLiteral("a.bin"), 0x2D, 0x4000}};
    rig.worker.windowSize = 3;
    printer->setUnansweredBlock(0x4000 + 4 * 256);
    EXPECT_EQ(rig.worker.runJob(JobFontDownload), ErrDeviceNotAck);
    EXPECT_EQ(framesOf(0x2D).size(), 5);
    EXPECT_EQ(framesOf(0x2B).size(), 1) << "the rate stays at the download rate";

    printer->setUnansweredBlock(std::nullopt);
    EXPECT_EQ(rig.worker.runJob(JobFontDownload), ErrNone);
    EXPECT_EQ(printer->lastLineRate(), 9600);
}

TEST_F(LoaderJobTest, UdpRepliesAreCheckedLikeSerialOnes)
{
    // A reply from another port is not the printer's.
    start(true, "127.0.0.23");
    printer->setReplyFromOtherPort(true);
    EXPECT_EQ(rig.worker.runJob(JobTest), ErrDeviceNotAck);
    EXPECT_FALSE(rig.worker.uart().hasHandle());
    printer.reset();

    // A reply whose data check fails, or that claims more data than the datagram carries, is
    // not taken; the next try's reply is.
    for (const bool overstated : {false, true}) {
        SCOPED_TRACE(overstated);
        start(true, "127.0.0.23");
        if (overstated)
            printer->setOverstatedUdpLength(1);
        else
            printer->setCorruptData(1);
        EXPECT_EQ(rig.worker.runJob(JobTest), ErrNone);
        EXPECT_EQ(framesOf(0x20).size(), 2);
        printer.reset();
    }
}

TEST_F(LoaderJobTest, UdpJobThatCannotStartFailsAndFreesThePort)
{
    start(true, "127.0.0.24");
    rig.worker.udpPort = QStringLiteral("51OO");
    EXPECT_EQ(rig.worker.runJob(JobTest), ErrUnexpected);
    EXPECT_TRUE(rig.worker.errorDetail().contains("51OO"));
    EXPECT_FALSE(rig.worker.uart().hasHandle());
    rig.worker.udpPort = QString::number(printer->udpPort());
    EXPECT_EQ(rig.worker.runJob(JobTest), ErrNone);
}

} // namespace
