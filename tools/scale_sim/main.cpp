// ScaleSim: simulated scales on UDP and on a pseudo-terminal serial bus, for trying the
// programs without scales. See --help.
#include "scale_sim/sim_options.h"
#include "scale_sim/simulator.h"
#include "sim_support/sim_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Quits the event loop when SIGINT, SIGTERM or SIGHUP arrives: blocked since the start of main
// and read here through a signal descriptor. A signal the starting shell set to be ignored (the
// SIGINT of a background job) is taken as well.
void quitOnTermination()
{
    const sigset_t set = sim::terminationSignals();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        return;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
        signalfd_siginfo info;
        while (::read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        QCoreApplication::quit();
    });
}

} // namespace

int main(int argc, char **argv)
{
    sim::blockTerminationSignals();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    scalesim::SimOptions options;
    QString error;
    if (!options.parse(args, &error)) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(error), qPrintable(scalesim::SimOptions::usage()));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(scalesim::SimOptions::usage()), stdout);
        return 0;
    }
    QFile logFile;
    if (!options.logFile.isEmpty()) {
        logFile.setFileName(options.logFile);
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(options.logFile));
            return 2;
        }
    }
    scalesim::Simulator sim;
    sim.setBindWait(0);   // a user is told at once that the address is taken
    if (!options.apply(sim, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    sim.setLogSink([&](const QString &line) {
        if (logFile.isOpen()) {
            logFile.write(line.toUtf8() + '\n');
            logFile.flush();
        } else if (!options.quiet) {
            std::fprintf(stdout, "%s\n", qPrintable(line));
            std::fflush(stdout);
        }
    });
    if (!sim.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!options.finishStart(sim, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (int i = 0; i < sim.scaleCount(); ++i) {
        const auto [address, serial] = sim.withScale(i, [](scalesim::SimScale &s) { return std::pair(s.udpAddress, s.serial); });
        QStringList parts{QStringLiteral("scale %1").arg(i)};
        if (!address.isEmpty())
            parts << QStringLiteral("udp %1:%2").arg(address).arg(sim.udpPort(i));
        if (serial >= 0)
            parts << QStringLiteral("serial number %1").arg(serial);
        std::fprintf(stdout, "%s\n", qPrintable(parts.join(QStringLiteral(", "))));
    }
    if (!sim.serialDevice().isEmpty())
        std::fprintf(stdout, "serial bus %s\n", qPrintable(sim.serialDevice()));
    // Ending on a termination request is in place before anyone is told to start talking.
    quitOnTermination();
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    const int rc = QCoreApplication::exec();
    options.cleanUp();
    return rc;
}
