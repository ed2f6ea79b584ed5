// The debug log a job leaves behind, line for line: the boot file job (with the echo left on and
// a data block sent again) and a loader job (identify, rate change, windowed program update),
// compared with the logs kept beside this test. Time stamps and the port name are masked.
#include "worker_support.h"

#include "printer_flash/flash_formats.h"
#include "tools/isp_sim/isp_sim.h"
#include "tools/printer_loader_sim/printer_loader_sim.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace romflash;

namespace {

const QRegularExpression kStamp(QStringLiteral(" (\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d{3}) "));

// The log with stamps and port masked and CR LF as LF; every stamp must lie within [from, to].
QString maskedLog(const QString &log, const QString &port, const QDateTime &from, const QDateTime &to)
{
    EXPECT_EQ(log.count(QStringLiteral("\r\n")), log.count(u'\n')) << "every line ends with CR LF";
    QString out = log;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(port, QStringLiteral("<port>"));
    QRegularExpressionMatchIterator it = kStamp.globalMatch(out);
    while (it.hasNext()) {
        const QDateTime at = QDateTime::fromString(QStringLiteral("20") + it.next().captured(1),
                                                   QStringLiteral("yyyy-MM-dd hh:mm:ss zzz"));
        EXPECT_TRUE(at >= from && at <= to) << at.toString().toStdString();
    }
    out.replace(kStamp, QStringLiteral(" <stamp> "));
    return out;
}

void expectSameAsKept(const QString &log, const QString &name)
{
    const QString path = testsupport::sourceDir() + QStringLiteral("/tests/printer_flash/") + name;
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList kept = QString::fromUtf8(in.readAll()).split(u'\n');
    const QStringList lines = log.split(u'\n');
    for (int i = 0; i < std::min(kept.size(), lines.size()); ++i)
        ASSERT_EQ(lines[i].toStdString(), kept[i].toStdString()) << name.toStdString() << " line " << i + 1;
    EXPECT_EQ(lines.size(), kept.size()) << name.toStdString();
}

QByteArray bootImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i * 37 + 11);
    EXPECT_EQ(checkAndPatchBootFile(image), BootFileCheck::Accepted);
    return image;
}

TEST(DebugLog, BootFileJobLogsEveryExchangeInOrder)
{
    sim::IspSim device(sim::IspSim::Options{false, 0, QString()});
    QString error;
    ASSERT_TRUE(device.start(&error)) << error.toStdString();
    device.setEchoStuck(true);
    device.setResendCount(1);
    testsupport::WorkerRig rig;
    rig.worker.portName = device.portPath();
    rig.worker.downloadRate = rig.worker.startRate = 115200;
    rig.worker.dataStream = bootImage(80);
    const QDateTime from = QDateTime::currentDateTime();
    ASSERT_EQ(rig.worker.runJob(JobIsp), ErrNone);
    const QDateTime to = QDateTime::currentDateTime();
    expectSameAsKept(maskedLog(rig.debugLog(), device.portPath(), from, to), QStringLiteral("isp_job_debug.log"));
}

TEST(DebugLog, LoaderJobLogsEveryFrameInOrder)
{
    sim::PrinterLoaderSim::Options options;
    options.serial = true;
    options.udp = false;
    sim::PrinterLoaderSim printer(options);
    QString error;
    ASSERT_TRUE(printer.start(&error)) << error.toStdString();
    testsupport::WorkerRig rig;
    rig.worker.portName = printer.portPath();
    rig.worker.startRate = 9600;
    rig.worker.downloadRate = 115200;
    rig.worker.windowSize = 2;
    QByteArray file(700, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 7 + 3);
    rig.worker.dataStream = file;
    const QDateTime from = QDateTime::currentDateTime();
    ASSERT_EQ(rig.worker.runJob(JobProgramUpdate), ErrNone);
    const QDateTime to = QDateTime::currentDateTime();
    expectSameAsKept(maskedLog(rig.debugLog(), printer.portPath(), from, to), QStringLiteral("loader_job_debug.log"));
}

} // namespace
