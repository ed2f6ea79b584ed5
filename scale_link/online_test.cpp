/*
 * Builds the cycle test's table from the grid and runs the on-line test over it. open picks the
 * transport mode, and RunCycle calls TestEntry for each addressed entry among the first Tested
 * until Stop sets m_stop. TestEntry reports progress and marks through the Env callbacks, and
 * close shuts the transport.
 */
#include "scale_link/online_test.h"

#include "core/scale_requests.h"
#include "core/base/event_wait.h"
#include "core/scale_packing.h"
#include "scale_link/scale_grid.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tmk5824 {

OnlineTestTable OnlineTestTableFromGrid(const ScaleGrid &grid)
{
    OnlineTestTable t;
    // Entry i holds row i + 1; the loop ends at whichever comes first of RowCount and Entries - 1.
    for (int row = 1; row <= ScaleGrid::RowCount && row < OnlineTestTable::Entries; ++row) {
        const tmk::LinkTarget target = grid.target(row);
        // An address no scale can have (0.0.0.0, 255.255.255.255) counts as none.
        t.address[size_t(row - 1)] = target.usable() ? target.serialNumber : 0;
        t.mode[size_t(row - 1)] = tmk::isNetworkAddressText(target.text) ? 1 : 0;
    }
    return t;
}

OnlineTest::OnlineTest(Env env, const OnlineTestTable &table) : m_env(std::move(env)), m_table(table)
{
    if (!m_env.text)
        m_env.text = [](const QString &id) { return id; };
}

bool OnlineTest::hasScale() const
{
    for (int i = 0; i < OnlineTestTable::Tested; ++i)
        if (m_table.address[size_t(i)] != 0)
            return true;
    return false;
}

bool OnlineTest::anySerial() const
{
    for (int i = 0; i < OnlineTestTable::Tested; ++i)
        if (m_table.address[size_t(i)] != 0 && m_table.mode[size_t(i)] == 0)
            return true;
    return false;
}

QString OnlineTest::addressText(int entry) const
{
    return tmk::FormatScaleSN(address(entry), isNetwork(entry));
}

bool OnlineTest::open(QString *error)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    // Marks are cleared on each open, so a new test starts with no 'O' or 'E'.
    m_marks.fill(0);
    c.setBroadCast(false);
    // A single serial entry among the first Tested puts the whole transport on the serial bus.
    c.setMode(anySerial() ? tmk::tmCOM : tmk::tmTCPIP);
    if (!c.SetActive(1, QString(), m_env.udpPort)) {
        if (error)
            *error = c.lastStatus();
        return false;
    }
    c.setPort(m_env.udpPort);
    return true;
}

void OnlineTest::close()
{
    tmk::TScaleBusComm &c = *m_env.comm;
    c.setMode(anySerial() ? tmk::tmCOM : tmk::tmTCPIP);
    c.SetActive(0, QString(), m_env.udpPort);
}

void OnlineTest::Stop()
{
    m_stop = true;
    m_env.comm->Abort();
}

bool OnlineTest::TestEntry(int entry)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    const QString text = addressText(entry);
    const auto status = [this](const QString &s) {
        if (m_env.status)
            m_env.status(s);
    };
    status(m_env.text(QStringLiteral("sConnect")) + QStringLiteral("...") + text);
    const bool network = isNetwork(entry);
    c.setMode(network ? tmk::tmTCPIP : tmk::tmCOM);
    if (network)
        c.setHost(text);
    bool online = c.ConnectScale(address(entry));
    if (online)
        online = tmk::req::readBlock(c, 0).has_value();
    if (online) {
        status(m_env.text(QStringLiteral("sDisconnect")) + QStringLiteral("...") + text);
        online = c.DisconnectScale(address(entry));
    }
    // Processing events here lets a Stop() clicked during the exchange set m_stop before the mark
    // is written.
    QCoreApplication::processEvents();
    if (m_stop)
        return online;
    m_marks[size_t(entry)] = online ? 'O' : 'E';
    if (m_env.marked)
        m_env.marked(entry, m_marks[size_t(entry)]);
    return online;
}

void OnlineTest::RunCycle(int minPassMs)
{
    m_stop = false;
    while (!m_stop) {
        QElapsedTimer pass;
        pass.start();
        for (int i = 0; i < OnlineTestTable::Tested && !m_stop; ++i)
            if (address(i) != 0)
                TestEntry(i);
        // With minPassMs 300 and a pass that took 120 ms, the loop waits 180 ms before the next
        // pass.
        const qint64 left = minPassMs - pass.elapsed();
        if (!m_stop && left > 0)
            tmk::delayMs(int(left));
    }
}

} // namespace tmk5824
