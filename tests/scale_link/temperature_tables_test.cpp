// The temperature service functions: the counter-temperature table and the adjustment table
// maths, TEMP.LOG, and both runs against the simulated scale.
#include "recording_report.h"
#include "scale_rig.h"
#include "test_support.h"

#include "scale_link/scale_grid.h"
#include "scale_link/self_test_runs.h"
#include "scale_link/temperature_tables.h"
#include "scale_sim/temperature.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Builds a 256-byte counter block with the three counters at bytes 127, 129 and 131, each followed
// by its complement (255 minus the counter). All other bytes stay zero. For 200 this gives b[127]
// = 200 and b[128] = 55.
std::array<quint8, 256> counterBlock(int c0, int c1, int c2)
{
    std::array<quint8, 256> b{};
    const int cs[] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
        b[127 + 2 * i] = quint8(cs[i]);
        b[128 + 2 * i] = quint8(255 - cs[i]);
    }
    return b;
}

// Reads a file as Latin-1 and splits it on CRLF. One final CRLF is chopped first so that the last
// line does not give an extra empty entry. A file that cannot be opened gives an empty list.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromLatin1(f.readAll());
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

// Gathers what a service run needs: the simulated scale and its connection, a report that records
// status lines and marks, the abort control, the day log and the progress texts. log is built from
// rig.folder, so rig must stay declared before it, because members are built in declaration order.
struct TempFixture {
    testsupport::ScaleRig rig;
    RecordingReport report;
    TransferControl control;
    DayLog log{rig.folder.path()};
    QStringList progressTexts;

    // The progressText lambda captures this, so an Env made here must not be used after the
    // fixture is gone.
    ServiceRuns::Env env()
    {
        ServiceRuns::Env e;
        e.programDir = rig.folder.path();
        e.language = &report.language;
        e.comm = &rig.comm;
        e.control = &control;
        e.status = &report;
        e.log = &log;
        e.udpPort = 5001;
        e.progressText = [this](const QString &t) { progressTexts << t; };
        return e;
    }
    QString logPath() const { return ServiceRuns::tempLogPath(rig.folder.path()); }
};

} // namespace

TEST(CounterTemperatureTable, ThreePointsGiveTheTable)
{
    const CounterReading r = ReadCounters(counterBlock(200, 150, 100).data());
    ASSERT_TRUE(r.valid);
    // Each table byte is the temperature plus 30. The three points give 0 C at counter 200 (byte
    // 30), 25 C at 150 (byte 55) and 40 C at 100 (byte 70). The table never rises as the counter
    // grows, and entry 0 has no temperature because counter 0 is no valid reading.
    const auto t = MakeCounterTable(r, CounterPoints{0, 25, 40});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->bytes[150], 55);
    EXPECT_EQ(t->bytes[100], 70);
    EXPECT_EQ(t->bytes[200], 30);
    EXPECT_EQ(t->bytes[0], kNoTemperature);
    EXPECT_EQ(t->bytes[1], 240);
    EXPECT_EQ(t->bytes[255], 9);
    for (int i = 1; i < 255; ++i)
        EXPECT_LE(t->bytes[i + 1], t->bytes[i]) << i;
    EXPECT_TRUE(t->notes.isEmpty());

    // Counters close together make a steep table: a temperature of -30 C or below is no
    // temperature, one beyond a byte is kept at 255 and noted.
    const auto steep = MakeCounterTable(ReadCounters(counterBlock(200, 199, 198).data()), CounterPoints{0, 25, 40});
    ASSERT_TRUE(steep);
    EXPECT_EQ(steep->bytes[1], 255);
    EXPECT_EQ(steep->bytes[255], kNoTemperature);
    ASSERT_FALSE(steep->notes.isEmpty());
    // The note names the counter whose value overflowed, here counter 1 at the top end of the
    // table.
    EXPECT_TRUE(steep->notes.first().startsWith(QStringLiteral("Counter 1:"))) << steep->notes.first().toStdString();
}

TEST(CounterTemperatureTable, CountersThatCannotBeUsed)
{
    struct Case {
        std::array<quint8, 256> block;
        const char *why;
    };
    // Byte 132 is the complement of the third counter (128 + 2 * 2). For counter 100 it should be
    // 155, so setting it to 0 spoils the reading.
    auto spoiled = counterBlock(200, 150, 100);
    spoiled[132] = 0;
    // Counters must lie between 1 and 254, each must match its complement, and neighbouring
    // counters must differ so each stretch has a slope.
    const Case cases[] = {{counterBlock(0, 150, 100), "counter 0"},
                          {counterBlock(200, 255, 100), "counter 255"},
                          {spoiled, "complement does not match"},
                          {counterBlock(150, 150, 100), "C0 = C1 gives no slope"},
                          {counterBlock(200, 100, 100), "C1 = C2 gives no slope"}};
    for (const Case &c : cases) {
        const CounterReading r = ReadCounters(c.block.data());
        EXPECT_FALSE(r.valid) << c.why;
        // An invalid reading gives no table whatever the calibration points are.
        EXPECT_FALSE(MakeCounterTable(r, CounterPoints{}).has_value()) << c.why;
    }
    // Equal temperatures are fine: a flat table.
    const auto flat = MakeCounterTable(ReadCounters(counterBlock(200, 150, 100).data()), CounterPoints{20, 20, 20});
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->bytes[1], 50);
    EXPECT_EQ(flat->bytes[254], 50);
}

TEST(CounterTemperatureTable, CalibrationPoints)
{
    // Points must lie within -10..50 C and must not fall. Equal neighbours are allowed, as in -10,
    // -10, 50.
    EXPECT_TRUE(validCounterPoints({0, 25, 40}));
    EXPECT_TRUE(validCounterPoints({-10, -10, 50}));
    EXPECT_FALSE(validCounterPoints({-11, 0, 40}));
    EXPECT_FALSE(validCounterPoints({0, 25, 51}));
    EXPECT_FALSE(validCounterPoints({0, 40, 25}));
}

TEST(TemperatureAdjustment, StraightLinesThroughThePoints)
{
    // The points are given out of order, and the line through (0, 5) and (20, 15) rises 0.5 per
    // degree. The table is indexed by temperature + 10 over -10..50 C, so -10 C gives 5 - 5 = 0
    // and 50 C gives 5 + 25 = 30.
    const auto r = FillAdjustTable({{20, 15}, {0, 5}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->table[-10 + 10], 0);
    EXPECT_EQ(r->table[0 + 10], 5);
    EXPECT_EQ(r->table[10 + 10], 10);
    EXPECT_EQ(r->table[20 + 10], 15);
    EXPECT_EQ(r->table[50 + 10], 30);
    EXPECT_TRUE(r->notes.isEmpty());

    // Three points: each stretch has its own line; the points keep their values.
    const auto three = FillAdjustTable({{0, 0}, {10, 10}, {20, 0}});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->table[5 + 10], 5);
    EXPECT_EQ(three->table[15 + 10], 5);
    EXPECT_EQ(three->table[-10 + 10], -10);
    EXPECT_EQ(three->table[50 + 10], -30);

    // A steep line runs beyond -63..63 at the ends: clamped and noted.
    const auto steep = FillAdjustTable({{0, 0}, {10, 30}});
    ASSERT_TRUE(steep);
    EXPECT_EQ(steep->table[-10 + 10], -30);
    EXPECT_EQ(steep->table[50 + 10], 63);
    EXPECT_EQ(steep->notes.size(), 29);   // 22 C (66) up to 50 C
    // One point gives no line, so there is no table.
    EXPECT_FALSE(FillAdjustTable({{0, 0}}).has_value());
}

TEST(TemperatureAdjustment, TypedValues)
{
    // The rows are temperature + 10: row 10 is 0 C, row 30 is 20 C and row 40 is 30 C. One filled
    // row is too few. Values are trimmed and must be whole numbers within -63..63.
    QStringList texts(kAdjustCount);
    texts[10] = QStringLiteral("5");
    AdjustEntry e = ReadAdjustValues(texts);
    EXPECT_TRUE(e.tooFew);
    texts[30] = QStringLiteral(" 15 ");
    e = ReadAdjustValues(texts);
    EXPECT_FALSE(e.tooFew);
    EXPECT_EQ(e.badRow, -1);
    ASSERT_EQ(e.points.size(), 2);
    EXPECT_EQ(e.points[1].temperature, 20);
    for (const char *bad : {"64", "-64", "x"}) {
        texts[40] = QLatin1String(bad);
        EXPECT_EQ(ReadAdjustValues(texts).badRow, 40) << bad;
    }
    texts[40] = QStringLiteral("-63");
    EXPECT_EQ(ReadAdjustValues(texts).badRow, -1);
}

TEST(TemperatureAdjustment, RecordAndLog)
{
    const auto r = FillAdjustTable({{0, 5}, {20, 15}});
    ASSERT_TRUE(r);
    // The value for each temperature sits at byte 20 + row and its complement at byte 148 + row.
    // So -10 C (value 0) gives bytes 20 and 148 = FF, and 0 C (value 5) gives bytes 30 and 158 =
    // FA. Bytes 81..147 and 209..255 stay zero.
    const QByteArray d = AdjustRecordData(r->table);
    ASSERT_EQ(d.size(), 256);
    EXPECT_EQ(quint8(d[20]), 0);
    EXPECT_EQ(quint8(d[148]), 0xFF);
    EXPECT_EQ(quint8(d[30]), 5);
    EXPECT_EQ(quint8(d[158]), 0xFA);
    EXPECT_EQ(d.mid(81, 67), QByteArray(67, '\0'));
    EXPECT_EQ(d.mid(209), QByteArray(47, '\0'));

    // The log has a header line, one "<t>C.V.=<v>" line for each of the 61 temperatures, a blank
    // line, and then 16 hex rows of 16 bytes, each row opening with its offset. 3 C lies at 6.5 on
    // the line, and the test expects 7 there.
    const QStringList lines = AdjustLogLines(r->table, {});
    ASSERT_EQ(lines.size(), 1 + 61 + 1 + 16);
    EXPECT_EQ(lines[0], QStringLiteral("Temperature adjustment data"));
    EXPECT_EQ(lines[1], QStringLiteral("-10C.V.=0"));
    EXPECT_EQ(lines[61], QStringLiteral("50C.V.=30"));
    EXPECT_EQ(lines[62], QString());
    EXPECT_EQ(lines[63], QStringLiteral("00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(lines[64].left(16), QStringLiteral("10  00 00 00 00 "));
    EXPECT_EQ(lines[72].left(4), QStringLiteral("90  "));
    EXPECT_EQ(lines[73].left(10), QStringLiteral("A0  F9 F8 "));   // complements of 6 and 7 (2 C, 3 C)
}

TEST(TemperatureRuns, CounterTableReachesTheScale)
{
    TempFixture f;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.92.1");
    f.rig.sim.addScale(s);
    ASSERT_TRUE(f.rig.start());
    f.rig.sim.withScale(0, [](scalesim::SimScale &sc) {
        // The simulated scale reports counters 200, 150 and 100, the same values as the table
        // test, so the same table bytes are expected at the scale.
        scalesim::setTemperatureCounters(sc, 0xBF, 200, 150, 100);
        return 0;
    });
    ServiceRuns::Env env = f.env();
    EXPECT_EQ(MakeCounterTempTable(env, QStringLiteral("127.0.92.1"), {0, 25, 40}, kCounterBaseBF), QString());
    const QByteArray table = f.rig.sim.withScale(0, [](scalesim::SimScale &sc) { return scalesim::receivedCounterTable(sc); });
    ASSERT_EQ(table.size(), 256);
    EXPECT_EQ(quint8(table[150]), 55);
    EXPECT_EQ(quint8(table[100]), 70);
    EXPECT_EQ(quint8(table[0]), 128);
    const QStringList lines = readLines(f.logPath());
    ASSERT_GE(lines.size(), 6 + 4 + 2 + 16);
    EXPECT_EQ(lines.mid(0, 6), (QStringList{"Counter0:=200", "T0:=0", "Counter1:=150", "T1:=25", "Counter2:=100", "T2:=40"}));
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("K1:=")));
    EXPECT_EQ(lines[11], QStringLiteral("Counter-Temperature table"));
    // Hex row 9 covers entries 144..159, so entry 150 is column 6. It starts after the 4-character
    // offset plus 3 characters for each earlier byte.
    EXPECT_EQ(lines[12 + 9].mid(4 + 3 * 6, 2), QStringLiteral("37"));   // entry 150 = 55 = 37h
    // The progress texts come in the order of the run's stages: connect, create the table,
    // disconnect.
    EXPECT_EQ(f.progressTexts, (QStringList{"Connect...", "Create Counter-Temperature table...", "Disconnect..."}));
}

TEST(TemperatureRuns, InvalidCountersSendNothing)
{
    TempFixture f;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.92.2");
    f.rig.sim.addScale(s);
    ASSERT_TRUE(f.rig.start());
    f.rig.sim.withScale(0, [](scalesim::SimScale &sc) {
        scalesim::setTemperatureCounters(sc, 0xFE, 200, 150, 100, false);
        return 0;
    });
    ServiceRuns::Env env = f.env();
    // An unusable reading still returns no error text, but no table reaches the scale and TEMP.LOG
    // keeps only the six counter and point lines.
    EXPECT_EQ(MakeCounterTempTable(env, QStringLiteral("127.0.92.2"), {0, 25, 40}, kCounterBaseFE), QString());
    EXPECT_TRUE(f.rig.sim.withScale(0, [](scalesim::SimScale &sc) { return scalesim::receivedCounterTable(sc); }).isEmpty());
    EXPECT_EQ(f.rig.logCount(14, 24), 0);
    EXPECT_EQ(readLines(f.logPath()).size(), 6);
}

TEST(TemperatureRuns, AdjustmentReachesTheScaleAndFailuresWriteNoLog)
{
    TempFixture f;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.92.3");
    f.rig.sim.addScale(s);
    ASSERT_TRUE(f.rig.start());
    const auto adjust = FillAdjustTable({{0, 5}, {20, 15}});
    ASSERT_TRUE(adjust);
    ServiceRuns::Env env = f.env();
    // The run may change the retry interval, but it must leave it as it found it.
    const int wait = f.rig.comm.retryInterval();
    EXPECT_EQ(AdjustTemperature(env, QStringLiteral("127.0.92.3"), *adjust), QString());
    EXPECT_EQ(f.rig.comm.retryInterval(), wait);
    // The scale's values are indexed by temperature + 10: 0 at -10 C, 10 at 10 C, 30 at 50 C.
    const auto values = f.rig.sim.withScale(0, [](scalesim::SimScale &sc) { return scalesim::receivedAdjustment(sc); });
    ASSERT_TRUE(values);
    EXPECT_EQ(values->at(0), 0);
    EXPECT_EQ(values->at(20), 10);
    EXPECT_EQ(values->at(60), 30);
    // 79 = 1 + 61 + 1 + 16, the same log layout as in the record test.
    EXPECT_EQ(readLines(f.logPath()).size(), 79);

    // The scale refuses the table: the error, and no new log.
    QFile::remove(f.logPath());
    f.rig.sim.addFault(0, scalesim::FaultRule{scalesim::FaultRule::Refuse, 14, 25, 0, 0});
    // A failed run returns the text of the stage that failed with "Error!" after it.
    EXPECT_EQ(AdjustTemperature(env, QStringLiteral("127.0.92.3"), *adjust), QStringLiteral("Temperature adjustment...Error!"));
    EXPECT_FALSE(QFile::exists(f.logPath()));
    // No scale at the address.
    EXPECT_EQ(AdjustTemperature(env, QStringLiteral("127.0.92.9"), *adjust), QStringLiteral("Connect...Error!"));
    EXPECT_FALSE(QFile::exists(f.logPath()));
}

TEST(SelfTestRuns, PatrolRoundAgainstTheScales)
{
    TempFixture f;
    // Two scales answer. Grid row 3 names an address with no scale, and row 4 is not marked Y, so
    // it is passed over.
    for (const char *a : {"127.0.92.11", "127.0.92.12"}) {
        scalesim::SimScale s;
        s.udpAddress = QLatin1String(a);
        f.rig.sim.addScale(s);
    }
    ASSERT_TRUE(f.rig.start());
    f.rig.sim.withScale(0, [](scalesim::SimScale &sc) {
        scalesim::setSelfTestOutcome(sc, {});
        return 0;
    });
    f.rig.sim.withScale(1, [](scalesim::SimScale &sc) {
        scalesim::SelfTestOutcome o;
        o.type5120 = true;              // the identification finds 1024
        o.clockTest[3] = 58;            // 58 s: a clock error
        scalesim::setSelfTestOutcome(sc, o);
        return 0;
    });
    ScaleGrid grid;
    const char *rows[] = {"127.0.92.11", "127.0.92.12", "127.0.92.19"};
    for (int r = 0; r < 3; ++r) {
        grid.setText(r + 1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(r + 1, ScaleGrid::Address, QLatin1String(rows[r]));
    }
    grid.setText(4, ScaleGrid::Address, QStringLiteral("127.0.92.11"));   // not selected
    f.rig.comm.setRetryInterval(150);

    SelfTestRuns runs(f.env(), SelfTestSettings{});
    // The book must be started and a round begun before the test is started, since the results are
    // booked into that round.
    runs.book().start(QDateTime::currentDateTime());
    runs.book().beginRound(1);
    EXPECT_TRUE(runs.StartSelfTest(grid));
    // One start exchange goes to each scale that answers, and none goes to the row without a
    // scale.
    EXPECT_EQ(f.rig.logCount(14, 33), 2);
    // The self test's own English lines around a scale.
    const QStringList started = f.report.lines();
    // Each scale's block of lines begins with a line of 58 dashes.
    const qsizetype first = started.indexOf(QString(58, u'-'));
    ASSERT_GE(first, 0);
    ASSERT_GE(started.size(), first + 10);
    EXPECT_EQ(started.mid(first + 1, 5), (QStringList{"Deptment:", "Label Scale:", "SerialNo:127.0.92.11", "", ""}));
    EXPECT_TRUE(started[first + 6].startsWith(QStringLiteral("Start at: ")));
    EXPECT_EQ(started.mid(first + 7, 3), (QStringList{"Connect...", "Start self test...", "OK!"}));
    EXPECT_EQ(f.report.marks.value(3), 'E');
    EXPECT_EQ(f.report.marks.value(4), 'S');
    // Both scales that answered are marked 'O' even though row 2 found errors. Those errors are
    // counted in the book instead.
    EXPECT_TRUE(runs.CheckSelfTestResults(grid, 1));
    EXPECT_EQ(f.report.marks.value(1), 'O');
    EXPECT_EQ(f.report.marks.value(2), 'O');
    const SelfTestRecord &ok = runs.book().row(1);
    EXPECT_EQ(ok.count1024, 1);
    EXPECT_EQ(ok.typeErrors + ok.clockErrors + ok.commErrors, 0);
    EXPECT_EQ(runs.book().row(2).typeErrors, 1);
    EXPECT_EQ(runs.book().row(2).clockErrors, 1);
    EXPECT_EQ(runs.book().row(3).commErrors, 1);
    // The row that was not selected gets no address in the book.
    EXPECT_EQ(runs.book().row(4).address, 0u);

    QStringList errors;
    ASSERT_TRUE(runs.saveFiles(QDateTime::currentDateTime(), &errors)) << errors.join(u'\n').toStdString();
    QFile err(SelfTestRuns::errPath(f.rig.folder.path()));
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(err.readAll());
    // The error file is written as UTF-8. It holds the clock error with its 58 seconds and a
    // connection failure for the missing scale.
    EXPECT_TRUE(text.contains(QStringLiteral("时钟错误! 测试时钟所花时间为:58秒"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("连接失败！")));
    EXPECT_TRUE(QFile::exists(SelfTestRuns::logPath(f.rig.folder.path())));

    // The wait ends early when the run is aborted.
    f.control.setAbort();
    // With abort set, DelaySeconds returns false at once instead of waiting the 30 seconds.
    EXPECT_FALSE(runs.DelaySeconds(30));
}

TEST(SelfTestRuns, PatrolEndsWhenAbortedWithItsClosingLine)
{
    TempFixture f;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.92.21");
    f.rig.sim.addScale(s);
    ASSERT_TRUE(f.rig.start());
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.92.21"));
    SelfTestRuns runs(f.env(), SelfTestSettings{});
    // Esc while the patrol waits for the scales' test.
    QTimer::singleShot(300, [&] { f.control.setAbort(); });
    EXPECT_TRUE(runs.RunSelfTest(grid));
    EXPECT_EQ(f.rig.logCount(14, 33), 1);
    EXPECT_EQ(f.rig.logCount(14, 3), 0);
    // After the abort the run ends with its closing lines written and the control no longer busy.
    EXPECT_FALSE(f.control.isBusy());
    EXPECT_TRUE(f.report.lines().join(u'\n').contains(QStringLiteral("Last check self test:")));
    EXPECT_TRUE(f.report.lines().join(u'\n').contains(QStringLiteral("Delay 240 seconds...Until:")));
}
