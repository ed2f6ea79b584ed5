// The simulated LPC2103 boot loader checked with Debian's lpc21isp, an independent ISP client:
// it synchronises with the crystal frequency, works with the echo on, writes a block of many
// UU lines with a checksum after every 20, copies to flash, compares and starts the code.
#include "test_support.h"

#include "tools/isp_sim/isp_sim.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

TEST(IspSimWithLpc21isp, FlashesAndVerifiesAnImage)
{
    const QString client = QStandardPaths::findExecutable(QStringLiteral("lpc21isp"));
    if (client.isEmpty())
        GTEST_SKIP() << "lpc21isp is not installed (scripts/deps.sh installs it)";
    testsupport::TempFolder folder;
    QByteArray image(8192, '\0');
    QRandomGenerator random(11);
    for (char &c : image)
        c = char(random.bounded(256));
    folder.write(QStringLiteral("image.bin"), image);

    sim::IspSim device(sim::IspSim::Options{true, 0, folder.file(QStringLiteral("lpc"))});
    QString error;
    ASSERT_TRUE(device.start(&error)) << error.toStdString();
    QProcess isp;
    isp.setProcessChannelMode(QProcess::MergedChannels);
    isp.start(client, {QStringLiteral("-bin"), QStringLiteral("-verify"), folder.file(QStringLiteral("image.bin")),
                       device.portPath(), QStringLiteral("115200"), QStringLiteral("12000")});
    ASSERT_TRUE(isp.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(isp.readAll());
    ASSERT_EQ(isp.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("LPC2103"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("Verified correct"))) << output.toStdString();

    // lpc21isp sets the checksum word at 14h itself; everything else is the image.
    const QByteArray flash = device.flash();
    EXPECT_TRUE(flash.left(0x14) == image.left(0x14));
    EXPECT_TRUE(flash.mid(0x18, 8192 - 0x18) == image.mid(0x18));
    EXPECT_TRUE(device.userCodeValid());
    EXPECT_EQ(device.goCount(), 1);
    const auto commands = device.commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const QByteArray &c) { return c.startsWith("M "); }));
}

} // namespace
