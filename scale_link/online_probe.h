#pragma once
// The main window's on-line probe: at each tick of its one-second timer it takes the address
// of the next grid row (1..98, then 1 again) and, when it is a network address, pings it and
// reports "<address> online" or "<address> offline" for the status bar. Rows with a serial
// number or no address are passed over. The ping never blocks: its result arrives later, and
// a tick that finds the last ping still running lets it finish and takes no row.
#include "core/host_ping.h"

#include <QObject>
#include <functional>

namespace tmk5824 {

class ScaleGrid;

class OnlineProbe : public QObject {
public:
    using Report = std::function<void(const QString &)>;

    OnlineProbe(const ScaleGrid &grid, Report report, QObject *parent = nullptr);

    // One timer tick (PollOnlineState).
    void PollOnlineState();
    // The row the next tick takes.
    int nextRow() const { return m_row; }
    tmk::HostPinger &pinger() { return m_pinger; }

private:
    const ScaleGrid &m_grid;
    Report m_report;
    tmk::HostPinger m_pinger;
    int m_row = 1;
};

} // namespace tmk5824
