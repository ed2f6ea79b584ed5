// Host ping: address resolution and the asynchronous probe, on loopback addresses only.
#include "core/host_ping.h"

#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using tmk::HostPinger;

namespace {

// Starts one probe and runs the Qt event loop for up to 10 s until the callback fires, so a test
// can tell a reported false apart from no answer at all. When ms is given, it receives the time
// from the PingHost call to the end of the wait, which covers both cases.
std::optional<bool> probe(HostPinger &p, const QString &host, qint64 *ms = nullptr)
{
    std::optional<bool> result;
    QElapsedTimer clock;
    clock.start();
    p.PingHost(host, [&](bool ok) { result = ok; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 10000);   // an empty result says it timed out
    if (ms)
        *ms = clock.elapsed();
    return result;
}

} // namespace

TEST(HostPing, DottedTextResolvesWithoutLookupAndBadNamesGiveZero)
{
    EXPECT_EQ(tmk::ResolveHostAddress(QStringLiteral("192.168.1.20")), (std::array<quint8, 4>{0xC0, 0xA8, 0x01, 0x14}));
    EXPECT_EQ(tmk::ResolveHostAddress(QStringLiteral("127.0.0.1")), (std::array<quint8, 4>{127, 0, 0, 1}));
    EXPECT_EQ(tmk::ResolveHostAddress(QStringLiteral("no-such-host.invalid")), (std::array<quint8, 4>{0, 0, 0, 0}));
    EXPECT_EQ(tmk::ResolveHostAddress(QString()), (std::array<quint8, 4>{0, 0, 0, 0}));
}

TEST(HostPing, UnknownHostAndMissingProgramAnswerFalseWithoutBlocking)
{
    HostPinger p;
    bool reported = false;
    // The callback only sets a flag, so the next check shows that PingHost returned before
    // reporting, even for a name that cannot resolve.
    p.PingHost(QStringLiteral("no-such-host.invalid"), [&](bool) { reported = true; });
    EXPECT_FALSE(reported);   // reported later, from the event loop
    EXPECT_EQ(probe(p, QStringLiteral("no-such-host.invalid")), std::optional<bool>(false));

    p.setMethod(HostPinger::Method::PingProgram);
    p.setPingProgram(QStringLiteral("/nonexistent/ping"));
    // A ping program that cannot be started must still fire the callback with false.
    EXPECT_EQ(probe(p, QStringLiteral("127.0.0.1")), std::optional<bool>(false));
}

TEST(HostPing, LoopbackAnswersThroughEachAvailableMethod)
{
    struct Case {
        HostPinger::Method method;
        bool available;
    };
    // Availability is judged per method before any pinger is built, and methods this machine
    // cannot run are skipped.
    const Case cases[] = {
        {HostPinger::Method::IcmpSocket, HostPinger::icmpSocketAvailable()},
        {HostPinger::Method::PingProgram, QFileInfo::exists(QStringLiteral("/usr/bin/ping"))
                                              || QFileInfo::exists(QStringLiteral("/bin/ping"))},
    };
    bool any = false;
    for (const Case &c : cases) {
        if (!c.available)
            continue;
        any = true;
        HostPinger p;
        p.setMethod(c.method);
        // 3000 ms stays below probe's 10 s wait, so a loopback probe that never answers ends as
        // false rather than as an empty result.
        p.setTimeout(3000);
        EXPECT_EQ(probe(p, QStringLiteral("127.0.0.1")), std::optional<bool>(true)) << int(c.method);
    }
    // Skipping when no method ran keeps the test from passing with zero checks made.
    if (!any)
        GTEST_SKIP() << "neither an ICMP socket nor the ping program on this machine";
}

TEST(HostPing, ProbeEndsWithinItsTimeout)
{
    // A stand-in for ping that never answers: the probe must still end at its time-out.
    testsupport::TempFolder dir;
    // The script replaces itself with a 30-second sleep, so the program neither prints a reply nor
    // exits before the time-out.
    dir.write(QStringLiteral("slowping"), "#!/bin/sh\nexec sleep 30\n");
    // Owner read, write and execute are enough for the pinger to start the script.
    QFile::setPermissions(dir.file(QStringLiteral("slowping")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    HostPinger p;
    p.setMethod(HostPinger::Method::PingProgram);
    p.setPingProgram(dir.file(QStringLiteral("slowping")));
    p.setTimeout(300);
    qint64 ms = 0;
    EXPECT_EQ(probe(p, QStringLiteral("127.0.0.1"), &ms), std::optional<bool>(false));
    // 5000 ms lies well above the 300 ms time-out and far below the script's 30 s sleep. Passing
    // shows that the probe ended at its time-out instead of waiting for the program to exit.
    EXPECT_LT(ms, 5000);
}

TEST(HostPing, ANewProbeEndsTheRunningOneAsFailed)
{
    HostPinger p;
    p.setMethod(HostPinger::Method::PingProgram);
    p.setPingProgram(QStringLiteral("/nonexistent/ping"));
    std::optional<bool> first;
    // The first probe is left running, with no wait, before a second PingHost on the same pinger.
    p.PingHost(QStringLiteral("127.0.0.1"), [&](bool ok) { first = ok; });
    EXPECT_EQ(probe(p, QStringLiteral("no-such-host.invalid")), std::optional<bool>(false));
    // By the time the second probe returns, the first callback has also fired with false.
    EXPECT_EQ(first, std::optional<bool>(false));
}
