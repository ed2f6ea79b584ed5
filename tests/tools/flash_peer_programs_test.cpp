// The simulator programs start, say where to reach them, and write what they hold when told to end.
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString toolPath(const char *name)
{
    return QDir(testsupport::programBinDir()).filePath(QString::fromLatin1(name));
}

// Starts the program, waits for its first output line, ends it with SIGTERM; returns that line.
QString runAndTerminate(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    while (!p.canReadLine() && p.waitForReadyRead(10000)) {
    }
    const QString line = QString::fromLocal8Bit(p.readLine()).trimmed();
    ::kill(pid_t(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return line;
}

TEST(FlashPeerPrograms, StartReportAndDump)
{
    testsupport::TempFolder folder;
    const QString link = folder.file(QStringLiteral("lpc"));
    EXPECT_EQ(runAndTerminate(toolPath("isp_sim"), {QStringLiteral("--link"), link, QStringLiteral("--dump"),
                                                    folder.file(QStringLiteral("flash.bin"))}),
              QStringLiteral("port: ") + link);
    EXPECT_TRUE(folder.read(QStringLiteral("flash.bin")) == QByteArray(32 * 1024, '\xFF'));

    const QString udp = runAndTerminate(toolPath("printer_loader_sim"),
                                        {QStringLiteral("--no-serial"), QStringLiteral("--udp"), QStringLiteral("127.0.0.41:0"),
                                         QStringLiteral("--dump"), folder.path()});
    EXPECT_TRUE(udp.startsWith(QLatin1String("udp: 127.0.0.41:"))) << udp.toStdString();
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("program.bin"))));
}

} // namespace
