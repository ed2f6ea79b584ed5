// printer_loader_sim: a simulated label printer's loader on a pseudo-terminal and/or UDP.
//   printer_loader_sim [--link PATH] [--no-serial] [--udp [ADDRESS:]PORT] [--throttle]
//                      [--model NAME] [--dump FOLDER]
// Prints the port ("port: /dev/pts/N") and the UDP address ("udp: 127.0.0.1:5100") and runs
// until SIGINT or SIGTERM; with --dump the program image (program.bin) and the data memory
// from its lowest to its highest written address (data.bin) are written at the end.
#include "printer_loader_sim.h"
#include "tools/sim_support/sim_main.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    sim::blockTerminationSignals();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated label printer loader."));
    parser.addHelpOption();
    QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Symbolic link to the serial port."), QStringLiteral("path"));
    QCommandLineOption noSerial(QStringLiteral("no-serial"), QStringLiteral("No serial port."));
    QCommandLineOption udp(QStringLiteral("udp"), QStringLiteral("Listen on UDP as well."), QStringLiteral("[address:]port"));
    QCommandLineOption throttle(QStringLiteral("throttle"), QStringLiteral("Pace serial bytes to the line rate."));
    QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Model name of the identify reply."), QStringLiteral("name"));
    QCommandLineOption dump(QStringLiteral("dump"), QStringLiteral("Write what was stored to this folder at the end."), QStringLiteral("folder"));
    parser.addOptions({link, noSerial, udp, throttle, model, dump});
    parser.process(app);

    sim::PrinterLoaderSim::Options options;
    // The serial port is on unless --no-serial is given, while throttling is off unless --throttle
    // is given.
    options.serial = !parser.isSet(noSerial);
    options.linkPath = parser.value(link);
    options.throttle = parser.isSet(throttle);
    if (parser.isSet(udp)) {
        options.udp = true;
        const QString value = parser.value(udp);
        const int colon = int(value.lastIndexOf(u':'));
        if (colon >= 0)
            options.udpAddress = value.left(colon);
        options.udpPort = quint16(value.mid(colon + 1).toUInt());
    }
    sim::PrinterLoaderSim printer(options);
    if (parser.isSet(model))
        printer.setModelName(parser.value(model).toLatin1());
    QString error;
    if (!printer.start(&error)) {
        std::fprintf(stderr, "printer_loader_sim: %s\n", qPrintable(error));
        return 1;
    }
    if (options.serial)
        std::printf("port: %s\n", qPrintable(printer.portPath()));
    if (options.udp)
        std::printf("udp: %s:%u\n", qPrintable(options.udpAddress), unsigned(printer.udpPort()));
    std::fflush(stdout);
    sim::waitForTermination();
    printer.stop();
    if (parser.isSet(dump)) {
        const QDir folder(parser.value(dump));
        QByteArray data;
        // The dump covers one span from the lowest to the highest data address written. Frames of
        // the four commands that don't store data memory, and frames without data, are skipped.
        // Example: 16 bytes at 0x100 and 8 at 0x400 give low 0x100, high 0x408 and a 0x308-byte
        // file whose unwritten bytes read as 0xFF.
        quint32 low = 0xFFFFFFFF, high = 0;
        for (const auto &frame : printer.frames()) {
            if (frame.command != 0x2E && frame.command != 0x2F && frame.command != 0x20 && frame.command != 0x2B &&
                !frame.data.isEmpty()) {
                low = std::min(low, frame.parameter);
                high = std::max(high, frame.parameter + quint32(frame.data.size()));
            }
        }
        // With no data frames low stays above high, so data.bin is written empty.
        if (low < high)
            data = printer.memory(low, int(high - low));
        for (const auto &[name, bytes] : {std::pair{QStringLiteral("program.bin"), printer.programImage()},
                                          std::pair{QStringLiteral("data.bin"), data}}) {
            QFile file(folder.filePath(name));
            // A failed open or short write stops with status 1 before any later file is written.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "printer_loader_sim: cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
        }
    }
    return 0;
}
