// The simulated scale's network faults as a peer meets them on the wire: a plain UDP socket of
// the test sends records built with the simulator's own codec and reads what comes back.
// Reordered answers, records that arrive twice or late, and the seeded mix of every fault.
#include "scale_sim/bus_codec.h"
#include "scale_sim/sim_options.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSet>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace scalesim;

namespace {

// A block read of ROM block `block` (its answer's data starts with the block's bytes).
QByteArray blockRead(int block)
{
    QByteArray d(3, '\0');
    d[0] = char(block);
    d[1] = char(block >> 8);
    d[2] = char(kRom);
    return bus::makeRecord(14, 3, d);
}

// A scale on its own thread whose ROM blocks 600.. hold their own number in every byte, and a
// peer socket that talks to it.
struct WirePeer {
    explicit WirePeer(const std::function<void(Simulator &)> &faults = {})
    {
        SimScale s;
        s.udpAddress = QStringLiteral("127.0.0.1");
        s.udpPort = 0;
        for (int b = 600; b < 700; ++b)
            s.setBlock(kRom, b, QByteArray(256, char(b)));
        EXPECT_TRUE(sim.start([&](Simulator &x) {
            x.addScale(s);
            if (faults)
                faults(x);
        }));
        EXPECT_TRUE(socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        port = sim.sim().udpPort(0);
    }
    void send(const QByteArray &record) { socket.writeDatagram(record, QHostAddress(QStringLiteral("127.0.0.1")), port); }
    // The datagrams that arrive until `quietMs` pass without one.
    QList<QByteArray> drain(int quietMs)
    {
        QList<QByteArray> got;
        while (socket.waitForReadyRead(quietMs))
            while (socket.hasPendingDatagrams())
                got << socket.receiveDatagram().data();
        return got;
    }
    // Waits for `n` datagrams, at most `ms`.
    QList<QByteArray> take(int n, int ms = 10000)
    {
        QList<QByteArray> got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < n && clock.elapsed() < ms) {
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(50))
                continue;
            while (socket.hasPendingDatagrams())
                got << socket.receiveDatagram().data();
        }
        return got;
    }
    QList<LogEntry> log() { return sim.sim().log(); }

    SimulatorThread sim;
    QUdpSocket socket;
    quint16 port = 0;
};

// The block (600..699) a data answer carries by its first data byte, -1 for an acknowledgement.
int answeredBlock(const QByteArray &answer)
{
    return answer.size() == bus::kRecordSize ? 512 + quint8(answer[3]) : -1;
}

FaultRule rule(FaultRule::Kind kind, int command, int sub, int block, int ms)
{
    FaultRule r;
    r.kind = kind;
    r.command = command;
    r.sub = sub;
    r.block = block;
    r.ms = ms;
    return r;
}

} // namespace

// Rules that change the order or number of what crosses the network: each case sends reads of
// blocks in order and names the answers' blocks as they arrive, and how often the scale took
// each record.
TEST(ScaleSimFaults, ReorderedAnswersAndDoubledOrLateRecordsOnTheWire)
{
    struct Case {
        const char *what;
        FaultRule fault;
        std::vector<int> sent;
        std::vector<int> answers;       // blocks, in arrival order
        std::map<int, int> taken;       // block -> records the scale handled
        const char *logged;             // the fault text of the faulted record's log entries
    };
    const Case cases[] = {
        {"the answer held until the next one has left", rule(FaultRule::Reorder, 14, 3, 601, 5000),
         {600, 601, 602, 603}, {600, 602, 601, 603}, {{601, 1}, {602, 1}}, "reorder"},
        {"a held answer with nothing after it leaves on its own", rule(FaultRule::Reorder, 14, 3, 600, 100),
         {600}, {600}, {{600, 1}}, "reorder"},
        {"a record taken twice is answered twice", rule(FaultRule::DoubleRequest, 14, 3, 601, 30),
         {600, 601}, {600, 601, 601}, {{600, 1}, {601, 2}}, "double"},
        {"a late record is taken after the one sent after it", rule(FaultRule::LateRequest, 14, 3, 600, 300),
         {600, 601}, {601, 600}, {{600, 1}, {601, 1}}, "latereq 300 ms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WirePeer peer([&](Simulator &s) { s.addFault(0, c.fault); });
        for (int b : c.sent)
            peer.send(blockRead(b));
        const QList<QByteArray> got = peer.take(int(c.answers.size()));
        peer.drain(200);   // nothing more comes
        std::vector<int> blocks;
        for (const QByteArray &a : got)
            blocks.push_back(answeredBlock(a));
        EXPECT_EQ(blocks, c.answers);
        std::map<int, int> taken;
        bool faultLogged = false;
        for (const LogEntry &e : peer.log()) {
            const int block = quint8(e.data[0]) | quint8(e.data[1]) << 8;
            ++taken[block];
            faultLogged = faultLogged || e.fault.startsWith(QLatin1String(c.logged));
        }
        for (const auto &[block, n] : c.taken)
            EXPECT_EQ(taken[block], n) << block;
        EXPECT_TRUE(faultLogged);
    }
}

// A write the network doubles is applied twice and acknowledged twice: both are in the log.
TEST(ScaleSimFaults, ADoubledWriteIsAppliedAndAcknowledgedTwice)
{
    WirePeer peer([](Simulator &s) { s.addFault(0, rule(FaultRule::DoubleRequest, 1, 650, -1, 20)); });
    peer.send(bus::makeRecord(1, 650, QByteArray(256, char(0x42))));
    const QList<QByteArray> got = peer.take(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], QByteArray(1, char(bus::kAck)));
    EXPECT_EQ(got[1], QByteArray(1, char(bus::kAck)));
    const QList<LogEntry> log = peer.log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].outcome, QStringLiteral("ack (double)"));
    EXPECT_EQ(log[1].outcome, QStringLiteral("ack (double: the copy, 20 ms later)"));
    EXPECT_EQ(peer.sim.sim().withScale(0, [](SimScale &s) { return s.block(kRom, 650); }), QByteArray(256, char(0x42)));
}

// The mix: the same seed and the same records give the same faults on the same records; another
// seed other faults. A mix of one kind at rate 1 shows that kind on every record.
TEST(ScaleSimFaults, TheMixIsDeterministicForASeed)
{
    const auto faultsOf = [](quint32 seed) {
        FaultMix mix;
        mix.seed = seed;
        mix.rate = 0.4;
        mix.lagMin = 0;
        mix.lagMax = 5;
        mix.lateMin = 10;
        mix.lateMax = 30;
        WirePeer peer([&](Simulator &s) { s.setFaultMix(0, mix); });
        for (int b = 600; b < 680; ++b) {
            peer.send(blockRead(b));
            peer.drain(3);
        }
        peer.drain(300);
        // Block -> the faults of its log entries, in the order they were taken.
        std::map<int, QStringList> faults;
        for (const LogEntry &e : peer.log())
            faults[quint8(e.data[0]) | quint8(e.data[1]) << 8] << e.fault;
        return faults;
    };
    const auto first = faultsOf(7);
    EXPECT_EQ(faultsOf(7), first);
    EXPECT_NE(faultsOf(8), first);
    // Every kind came up at this rate.
    QSet<QString> kinds;
    for (const auto &[block, list] : first)
        for (const QString &f : list)
            for (const QString &one : f.split(QStringLiteral("; "), Qt::SkipEmptyParts))
                kinds.insert(one.section(u' ', 0, 2));
    for (const char *k : {"mix: answer lost", "mix: answer doubled", "mix: answer late", "mix: answer reordered",
                          "mix: request lost", "mix: request doubled", "mix: request late"})
        EXPECT_TRUE(kinds.contains(QLatin1String(k))) << k;

    struct One { unsigned kind; int answers; int taken; };
    const One ones[] = {
        {FaultMix::AnswerLost, 0, 1},   {FaultMix::AnswerDoubled, 2, 1}, {FaultMix::AnswerLate, 1, 1},
        {FaultMix::RequestLost, 0, 1},  {FaultMix::RequestDoubled, 2, 2}, {FaultMix::RequestLate, 1, 1},
    };
    for (const One &o : ones) {
        SCOPED_TRACE(FaultMix::kindName(FaultMix::Kind(o.kind)));
        FaultMix mix;
        mix.rate = 1;
        mix.kinds = o.kind;
        mix.lagMin = mix.lagMax = 10;
        mix.lateMin = mix.lateMax = 50;
        WirePeer peer([&](Simulator &s) { s.setFaultMix(0, mix); });
        peer.send(blockRead(610));
        EXPECT_EQ(peer.take(o.answers, 2000).size(), o.answers);
        EXPECT_TRUE(peer.drain(200).isEmpty());
        EXPECT_EQ(peer.log().size(), o.taken);
    }
}

// A scale told to take its time answers every record that long after it came, in order, and
// goes on taking records meanwhile: five reads sent at once are all in its log before the first
// answer leaves. A late answer of the mix may come later than a late record would.
TEST(ScaleSimFaults, AnswerDelayHoldsEachAnswerNotTheScale)
{
    constexpr int kDelay = 300;
    WirePeer peer;
    peer.sim.sim().withScale(0, [](SimScale &s) { s.answerDelayMs = kDelay; });
    QElapsedTimer clock;
    clock.start();
    for (int b = 600; b < 605; ++b)
        peer.send(blockRead(b));
    QList<QByteArray> got = peer.take(1, 5000);
    const qint64 first = clock.elapsed();
    const int takenBeforeFirstAnswer = int(peer.log().size());
    got += peer.take(5 - int(got.size()), 5000);   // the first wait may have brought more
    const qint64 last = clock.elapsed();
    std::vector<int> blocks;
    for (const QByteArray &a : got)
        blocks.push_back(answeredBlock(a));
    EXPECT_EQ(blocks, (std::vector<int>{600, 601, 602, 603, 604}));
    EXPECT_GE(first, kDelay);
    EXPECT_EQ(takenBeforeFirstAnswer, 5) << "the scale stopped taking records while an answer waited";
    EXPECT_LT(last, 2 * kDelay) << "the answers waited one after another";

    // Back to answering at once, while the scale runs.
    peer.sim.sim().withScale(0, [](SimScale &s) { s.answerDelayMs = 0; });
    clock.restart();
    peer.send(blockRead(610));
    ASSERT_EQ(peer.take(1, 5000).size(), 1);
    EXPECT_LT(clock.elapsed(), kDelay);

    FaultMix mix;
    mix.rate = 1;
    mix.kinds = FaultMix::AnswerLate;
    mix.lateMin = mix.lateMax = 20;
    mix.answerLateMin = mix.answerLateMax = 400;
    WirePeer late([&](Simulator &s) { s.setFaultMix(0, mix); });
    clock.restart();
    late.send(blockRead(620));
    ASSERT_EQ(late.take(1, 5000).size(), 1);
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_TRUE(late.log().value(0).fault.startsWith(QLatin1String("mix: answer late 400 ms")));
}

TEST(ScaleSimFaults, CommandLine)
{
    SimOptions o;
    QString error;
    ASSERT_TRUE(o.parse({QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.5"),
                         QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.6"),
                         QStringLiteral("--mix"), QStringLiteral("scale=1,seed=7,rate=0.05,kinds=alost+rdouble,lag=2-9,late=40-90,answerlate=300-9000"),
                         QStringLiteral("--answer-delay"), QStringLiteral("10"),
                         QStringLiteral("--fault"), QStringLiteral("kind=reorder,cmd=14,ms=500"),
                         QStringLiteral("--fault"), QStringLiteral("kind=double,ms=5"),
                         QStringLiteral("--fault"), QStringLiteral("kind=latereq,ms=700")},
                        &error)) << qPrintable(error);
    ASSERT_EQ(o.mixes.size(), 1);
    EXPECT_EQ(o.mixes[0].first, 1);
    const FaultMix &m = o.mixes[0].second;
    EXPECT_EQ(m.seed, 7u);
    EXPECT_DOUBLE_EQ(m.rate, 0.05);
    EXPECT_EQ(m.kinds, unsigned(FaultMix::AnswerLost | FaultMix::RequestDoubled));
    EXPECT_EQ(m.lagMin, 2);
    EXPECT_EQ(m.lagMax, 9);
    EXPECT_EQ(m.lateMin, 40);
    EXPECT_EQ(m.lateMax, 90);
    EXPECT_EQ(m.answerLateMin, 300);
    EXPECT_EQ(m.answerLateMax, 9000);
    EXPECT_EQ(o.answerDelayMs, 10);
    Simulator applied;
    ASSERT_TRUE(o.apply(applied, &error));
    EXPECT_EQ(applied.withScale(1, [](SimScale &s) { return s.answerDelayMs; }), 10);
    ASSERT_EQ(o.faults.size(), 3);
    EXPECT_EQ(o.faults[0].second.kind, FaultRule::Reorder);
    EXPECT_EQ(o.faults[1].second.kind, FaultRule::DoubleRequest);
    EXPECT_EQ(o.faults[2].second.kind, FaultRule::LateRequest);

    FaultMix defaults;
    int scale = -1;
    ASSERT_TRUE(FaultMix::parse(QStringLiteral("rate=0.01"), &defaults, &scale, &error));
    EXPECT_EQ(defaults.kinds, unsigned(FaultMix::All));
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(defaults.answerLateMin, -1) << "late answers as late records unless told";

    const char *bad[] = {"seed=1", "rate=2", "rate=0.1,kinds=melt", "rate=0.1,late=90-40", "rate=0.1,lag=x",
                         "rate=0.1,colour=red", "rate=0.1,kinds=", "rate=0.1,answerlate=9-3"};
    for (const char *spec : bad) {
        FaultMix x;
        EXPECT_FALSE(FaultMix::parse(QString::fromLatin1(spec), &x, &scale, &error)) << spec;
    }
    for (const char *delay : {"-1", "x", "60001"}) {
        SimOptions d;
        EXPECT_FALSE(d.parse({QStringLiteral("--scale"), QStringLiteral("udp=127.0.0.5"), QStringLiteral("--answer-delay"),
                              QString::fromLatin1(delay)}, &error)) << delay;
    }
    SimOptions serialOnly;
    EXPECT_FALSE(serialOnly.parse({QStringLiteral("--scale"), QStringLiteral("sn=1001"), QStringLiteral("--mix"),
                                   QStringLiteral("rate=0.1")}, &error));
}
