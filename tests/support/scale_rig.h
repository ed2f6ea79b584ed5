#pragma once
// Simulated scales in the test's own thread and a transport pointed at them (the transport
// runs the event loop while it waits, so the simulator answers inside its waits). Only for
// test binaries that link scale_sim.
#include "core/scale_bus_comm.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <functional>
#include <vector>

namespace testsupport {

class ScaleRig {
public:
    ScaleRig() : comm(folder.path())
    {
        comm.setRetryInterval(300);
        comm.setRetryCount(2);
    }

    // A network scale on `address` at a free port.
    int addUdpScale(const QString &address = QStringLiteral("127.0.0.1"), const scalesim::ScaleModel &model = {})
    {
        scalesim::SimScale s;
        s.udpAddress = address;
        s.udpPort = 0;
        s.model = model;
        return sim.addScale(s);
    }
    // A scale on the serial bus; `lineRate` 0 hears every rate.
    int addSerialScale(qint64 serial, int lineRate = 0, const scalesim::ScaleModel &model = {})
    {
        scalesim::SimScale s;
        s.serial = serial;
        s.lineRate = lineRate;
        s.model = model;
        return sim.addScale(s);
    }
    bool start()
    {
        QString error;
        const bool ok = sim.start(&error);
        if (!ok)
            qWarning("simulator: %s", qPrintable(error));
        return ok;
    }
    // The transport in UDP mode, aimed at a network scale.
    void useUdp(int scale)
    {
        comm.setMode(tmk::tmTCPIP);
        const QString host = sim.withScale(scale, [](scalesim::SimScale &s) { return s.udpAddress; });
        comm.SetActive(1, host, sim.udpPort(scale));
    }
    // The transport on the simulator's serial bus.
    bool useSerial(tmk::TBaudRate rate = tmk::tbr9600)
    {
        comm.setMode(tmk::tmCOM);
        tmk::SerialPortMap map;
        map.setDevice(1, sim.serialDevice());
        comm.setPortMap(map);
        comm.setCommName(QStringLiteral("COM1"));
        comm.SetBaudRate(rate);
        return comm.SetActive(1, QString(), 0);
    }
    // Records of the log that match.
    int logCount(const std::function<bool(const scalesim::LogEntry &)> &match) const
    {
        int n = 0;
        for (const auto &e : sim.log())
            n += match(e) ? 1 : 0;
        return n;
    }
    int logCount(int command, int address = -1) const
    {
        return logCount([&](const scalesim::LogEntry &e) {
            return e.length > 0 && e.command == command && (address < 0 || e.address == address);
        });
    }

    TempFolder folder;
    scalesim::Simulator sim;
    tmk::TScaleBusComm comm;
};

// One fault of a table row, in the order the rows give it: a rule that fires once.
struct FaultRow {
    scalesim::FaultRule::Kind kind;
    int command;
    int sub;
    int block;
    int skip;
    int ms;
};

// Puts `faults` on scale `scale` in place of the ones it had.
inline void setFaults(scalesim::Simulator &sim, int scale, const std::vector<FaultRow> &faults)
{
    sim.clearFaults(scale);
    for (const FaultRow &x : faults) {
        scalesim::FaultRule r;
        r.kind = x.kind;
        r.command = x.command;
        r.sub = x.sub;
        r.block = x.block;
        r.skip = x.skip;
        r.count = 1;
        r.ms = x.ms;
        sim.addFault(scale, r);
    }
}

} // namespace testsupport
