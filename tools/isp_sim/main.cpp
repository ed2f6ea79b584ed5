// isp_sim: a simulated LPC2103 boot loader on a pseudo-terminal.
//   isp_sim [--link PATH] [--rate BAUD] [--no-throttle] [--dump FILE]
// Prints the port to open ("port: /dev/pts/N") and runs until SIGINT or SIGTERM; with --dump
// the 32 KB flash is written to FILE at the end.
#include "isp_sim.h"
#include "tools/sim_support/sim_main.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    sim::blockTerminationSignals();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated LPC2103 serial boot loader on a pseudo-terminal."));
    parser.addHelpOption();
    QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Symbolic link to the port."), QStringLiteral("path"));
    QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Pace at this rate, not the client's."), QStringLiteral("baud"));
    QCommandLineOption noThrottle(QStringLiteral("no-throttle"), QStringLiteral("Answer at once, not at line speed."));
    QCommandLineOption dump(QStringLiteral("dump"), QStringLiteral("Write the flash to this file at the end."), QStringLiteral("file"));
    parser.addOptions({link, rate, noThrottle, dump});
    parser.process(app);

    sim::IspSim::Options options;
    options.linkPath = parser.value(link);
    options.fixedRate = parser.value(rate).toInt();
    options.throttle = !parser.isSet(noThrottle);
    sim::IspSim device(options);
    QString error;
    if (!device.start(&error)) {
        std::fprintf(stderr, "isp_sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("port: %s\n", qPrintable(device.portPath()));
    std::fflush(stdout);
    sim::waitForTermination();
    device.stop();
    if (parser.isSet(dump)) {
        QFile file(parser.value(dump));
        if (!file.open(QIODevice::WriteOnly) || file.write(device.flash()) != sim::IspSim::kFlashSize) {
            std::fprintf(stderr, "isp_sim: cannot write %s\n", qPrintable(parser.value(dump)));
            return 1;
        }
    }
    return 0;
}
