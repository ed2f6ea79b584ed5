/*
 * Takes one grid row per tick and pings its network address without blocking, reporting each
 * result through m_report.
 */
#include "scale_link/online_probe.h"

#include "core/scale_packing.h"
#include "scale_link/scale_grid.h"

namespace tmk5824 {

OnlineProbe::OnlineProbe(const ScaleGrid &grid, Report report, QObject *parent)
    : QObject(parent), m_grid(grid), m_report(std::move(report)), m_pinger(this)
{
}

void OnlineProbe::PollOnlineState()
{
    if (m_pinger.isBusy())
        return;
    const tmk::LinkTarget target = m_grid.target(m_row);
    const QString text = target.host;
    // The row advances even for a row with no network address, wrapping to 1 after RowCount; a
    // busy pinger leaves it unchanged.
    m_row = m_row >= ScaleGrid::RowCount ? 1 : m_row + 1;
    if (!target.isNetwork())
        return;
    m_pinger.PingHost(text, [this, text](bool online) {
        if (m_report)
            m_report(text + (online ? QStringLiteral(" online") : QStringLiteral(" offline")));
    });
}

} // namespace tmk5824
