// The status bar's on-line probe: one grid row a tick, network addresses only, never blocking.
#include "core/host_ping.h"
#include "scale_link/online_probe.h"
#include "scale_link/scale_grid.h"

#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(OnlineProbe, PingsNetworkRowsInTurnAndPassesOverSerialOnes)
{
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
    grid.setText(2, ScaleGrid::Address, QStringLiteral("12345678"));   // serial: never pinged
    grid.setText(98, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
    QStringList reports;
    OnlineProbe probe(grid, [&](const QString &t) { reports << t; });
    // A ping program that cannot start answers "offline" at once, wherever ICMP is open or not.
    probe.pinger().setMethod(tmk::HostPinger::Method::PingProgram);
    probe.pinger().setPingProgram(QStringLiteral("/nonexistent/ping"));

    probe.PollOnlineState();   // row 1
    EXPECT_TRUE(reports.isEmpty());   // the result comes later, from the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 1; }, 5000));
    EXPECT_EQ(reports.last(), QStringLiteral("127.0.0.1 offline"));
    probe.PollOnlineState();   // row 2: serial number
    EXPECT_EQ(probe.nextRow(), 3);
    for (int row = 3; row <= 97; ++row)
        probe.PollOnlineState();
    QTest::qWait(50);
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(probe.nextRow(), 98);
    probe.PollOnlineState();   // row 98, then back to row 1
    EXPECT_EQ(probe.nextRow(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 2; }, 5000));
}

TEST(OnlineProbe, ABusyPingKeepsTheRowForTheNextTick)
{
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
    QStringList reports;
    OnlineProbe probe(grid, [&](const QString &t) { reports << t; });
    probe.pinger().setTimeout(3000);
    const bool canPing = tmk::HostPinger::icmpSocketAvailable() || QFileInfo::exists(QStringLiteral("/usr/bin/ping"))
                         || QFileInfo::exists(QStringLiteral("/bin/ping"));
    probe.PollOnlineState();
    if (probe.pinger().isBusy()) {
        probe.PollOnlineState();   // still pinging row 1: no row taken
        EXPECT_EQ(probe.nextRow(), 2);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 10000));
    if (!canPing)
        GTEST_SKIP() << "neither an ICMP socket nor the ping program on this machine";
    EXPECT_EQ(reports.first(), QStringLiteral("127.0.0.1 online"));
}
