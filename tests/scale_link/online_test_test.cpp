// The cycle test: the on-line test over the first 32 scales of the grid against the simulated
// scale (network and serial bus), and its window from the main window's menu.
#include "recording_report.h"
#include "scale_rig.h"
#include "test_support.h"

#include "core/startup.h"
#include "scale_link/online_test.h"
#include "scale_link/scale_grid.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/online_test_dlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Runs the cycle until every listed entry has been marked `passes` times, then stops it.
struct CycleRecorder {
    QStringList statuses;
    QMap<int, QString> marks;   // entry -> marks in order

    OnlineTest::Env env(tmk::TScaleBusComm &comm, OnlineTest *&test, const QList<int> &entries, int passes)
    {
        OnlineTest::Env e;
        e.comm = &comm;
        e.status = [this](const QString &s) { statuses << s; };
        e.marked = [this, &test, entries, passes](int entry, char mark) {
            marks[entry] += QLatin1Char(mark);
            for (int i : entries)
                if (marks.value(i).size() < passes)
                    return;
            test->Stop();
        };
        return e;
    }
};

} // namespace

TEST(OnlineTest, TableFromTheGridAndCellsOfTheWindow)
{
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.96.1"));
    grid.setText(2, ScaleGrid::Address, QStringLiteral("77343338"));
    grid.setText(3, ScaleGrid::Address, QStringLiteral("127.0.96"));    // cannot be read
    grid.setText(4, ScaleGrid::Address, QStringLiteral("0.0.0.0"));     // no scale has it
    grid.setText(98, ScaleGrid::Address, QStringLiteral("12"));
    const OnlineTestTable t = OnlineTestTableFromGrid(grid);
    EXPECT_EQ(t.address[0], 0x7F006001u);
    EXPECT_EQ(t.mode[0], 1);
    EXPECT_EQ(t.address[1], 77343338u);
    EXPECT_EQ(t.mode[1], 0);
    EXPECT_EQ(t.address[2], 0u);
    EXPECT_EQ(t.address[3], 0u);
    EXPECT_EQ(t.address[97], 12u);
    EXPECT_EQ(t.address[98], 0u);
    // Entry 5 stands in column 1 of row 1; entry 31 in the last cell.
    EXPECT_EQ(onlineTestColumn(5), 1);
    EXPECT_EQ(onlineTestRow(5), 1);
    EXPECT_EQ(onlineTestColumn(31), 3);
    EXPECT_EQ(onlineTestRow(31), 7);

    // Only rows from 33 on: nothing for the test.
    ScaleGrid late;
    late.setText(33, ScaleGrid::Address, QStringLiteral("127.0.96.1"));
    tmk::TScaleBusComm comm(QDir::tempPath());
    OnlineTest::Env e;
    e.comm = &comm;
    EXPECT_FALSE(OnlineTest(e, OnlineTestTableFromGrid(late)).hasScale());
    EXPECT_TRUE(OnlineTest(e, t).hasScale());
    EXPECT_TRUE(OnlineTest(e, t).anySerial());
    EXPECT_EQ(OnlineTest(e, t).addressText(0), QStringLiteral("127.0.96.1"));
    EXPECT_EQ(OnlineTest(e, t).addressText(1), QStringLiteral("77343338"));
}

TEST(OnlineTest, NetworkScalesAreMarkedPassAfterPassWithoutOpeningTheSerialPort)
{
    testsupport::ScaleRig rig;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.96.1");   // at the scales' own port 5001
    rig.sim.addScale(s);
    ASSERT_TRUE(rig.start());
    // The serial port names a device that does not exist: opening it would fail.
    tmk::SerialPortMap map;
    map.setDevice(1, rig.folder.file(QStringLiteral("no-such-tty")));
    rig.comm.setPortMap(map);
    rig.comm.setCommName(QStringLiteral("COM1"));
    rig.comm.setRetryInterval(150);
    rig.comm.setRetryCount(1);

    OnlineTestTable table;
    table.address[0] = 0x7F006001;   // 127.0.96.1
    table.mode[0] = 1;
    table.address[2] = 0x7F006009;   // nobody there
    table.mode[2] = 1;
    table.address[40] = 0x7F006001;  // beyond the 32 the window shows
    table.mode[40] = 1;
    OnlineTest *test = nullptr;
    CycleRecorder rec;
    OnlineTest t(rec.env(rig.comm, test, {0, 2}, 2), table);
    test = &t;
    QString error;
    ASSERT_TRUE(t.open(&error)) << error.toStdString();
    EXPECT_EQ(rig.comm.mode(), tmk::tmTCPIP);
    t.RunCycle(0);
    t.close();
    EXPECT_EQ(rec.marks.value(0).left(2), QStringLiteral("OO"));
    EXPECT_EQ(rec.marks.value(2), QStringLiteral("EE"));
    EXPECT_FALSE(rec.marks.contains(40));
    EXPECT_EQ(t.mark(0), 'O');
    EXPECT_EQ(t.mark(2), 'E');
    EXPECT_EQ(t.mark(1), 0);
    // Each on-line pass connected, read ROM block 0 and disconnected.
    EXPECT_GE(rig.logCount(14, 3), 2);
    EXPECT_TRUE(rec.statuses.contains(QStringLiteral("sConnect...127.0.96.1")));
    EXPECT_TRUE(rec.statuses.contains(QStringLiteral("sDisconnect...127.0.96.1")));
    EXPECT_TRUE(rec.statuses.contains(QStringLiteral("sConnect...127.0.96.9")));
    EXPECT_FALSE(rec.statuses.contains(QStringLiteral("sDisconnect...127.0.96.9")));
}

TEST(OnlineTest, SerialAndNetworkScalesTogether)
{
    testsupport::ScaleRig rig;
    rig.addSerialScale(77343338);
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.96.2");
    rig.sim.addScale(s);
    ASSERT_TRUE(rig.start());
    tmk::SerialPortMap map;
    map.setDevice(2, rig.sim.serialDevice());
    rig.comm.setPortMap(map);
    rig.comm.setCommName(QStringLiteral("COM2"));
    rig.comm.setRetryInterval(300);

    OnlineTestTable table;
    table.address[0] = 77343338;
    table.mode[0] = 0;
    table.address[1] = 0x7F006002;
    table.mode[1] = 1;
    table.address[3] = 11112222;    // no such scale on the bus
    table.mode[3] = 0;
    OnlineTest *test = nullptr;
    CycleRecorder rec;
    OnlineTest t(rec.env(rig.comm, test, {0, 1, 3}, 1), table);
    test = &t;
    QString error;
    ASSERT_TRUE(t.open(&error)) << error.toStdString();
    t.RunCycle();
    t.close();
    EXPECT_EQ(rec.marks.value(0), QStringLiteral("O"));
    EXPECT_EQ(rec.marks.value(1), QStringLiteral("O"));
    EXPECT_EQ(rec.marks.value(3), QStringLiteral("E"));
    EXPECT_TRUE(rec.statuses.contains(QStringLiteral("sConnect...77343338")));
    EXPECT_EQ(rig.logCount(14, 3), 2);

    // A port that cannot be opened: open fails with the reason, nothing is run.
    map.setDevice(2, rig.folder.file(QStringLiteral("no-such-tty")));
    rig.comm.setPortMap(map);
    EXPECT_FALSE(t.open(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(OnlineTest, StopEndsTheWaitAtOnceAndLeavesTheEntryUnmarked)
{
    testsupport::ScaleRig rig;
    ASSERT_TRUE(rig.start());
    rig.comm.setRetryInterval(2000);
    rig.comm.setRetryCount(5);
    OnlineTestTable table;
    table.address[0] = 0x7F006009;   // silent: the connect would take 10 s
    table.mode[0] = 1;
    OnlineTest::Env e;
    e.comm = &rig.comm;
    int marked = 0;
    e.marked = [&](int, char) { ++marked; };
    OnlineTest t(e, table);
    ASSERT_TRUE(t.open());
    QTimer::singleShot(200, [&] { t.Stop(); });
    QElapsedTimer clock;
    clock.start();
    t.RunCycle();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(t.stopped());
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(t.mark(0), 0);
    t.close();
}

TEST(OnlineTest, CycleTestWindowFromTheMenu)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::Simulator sim;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.96.3");
    sim.addScale(s);
    ASSERT_TRUE(sim.start());

    QStringList messages;
    CorvexHooks hooks;
    hooks.message = [&](QMessageBox::Icon, const QString &text) { messages << text; };
    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup, QString(), hooks);
    ASSERT_TRUE(form.hasCommand(QStringLiteral("Cycletest1")));

    // Only rows from 33 on: the table is empty for the test, and no window opens.
    form.scaleGrid().setText(33, ScaleGrid::Address, QStringLiteral("127.0.96.3"));
    form.runCommand(QStringLiteral("Cycletest1"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("The scale table is empty!"));
    EXPECT_FALSE(form.transfers().isBusy());

    // Row 6 (entry 5) holds the scale: its cell, column 1 of row 1, turns on-line; Close ends it.
    form.scaleGrid().setText(6, ScaleGrid::Address, QStringLiteral("127.0.96.3"));
    bool sawBusy = false;
    QString cellText, status;
    int cellMark = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = form.findChild<TTestDlg *>();
        if (!dlg || !dlg->isVisible() || !dlg->test())
            return;
        sawBusy = form.transfers().isBusy();
        QTableWidgetItem *item = dlg->grid()->item(1, 1);
        if (dlg->test()->mark(5) != 'O' && !QTest::currentTestFailed() && clock.elapsed() < 15000)
            return;
        cellText = item->text();
        cellMark = item->data(Qt::UserRole + 1).toInt();
        status = dlg->statusBar()->currentMessage();
        // Kept for a look by eye beside the other screens.
        const QString screens = QDir(testsupport::programBinDir()).absoluteFilePath(QStringLiteral("../screens"));
        QDir().mkpath(screens);
        dlg->grab().save(QDir(screens).filePath(QStringLiteral("TestDlg.png")));
        poll.stop();
        dlg->closeButton()->click();
    });
    poll.start();
    form.runCommand(QStringLiteral("Cycletest1"));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(cellText, QStringLiteral("127.0.96.3"));
    EXPECT_EQ(cellMark, int('O'));
    EXPECT_TRUE(status.endsWith(QStringLiteral("127.0.96.3"))) << status.toStdString();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(form.transfers().isBusy());
    auto *dlg = form.findChild<TTestDlg *>();
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(dlg->comm().isActive());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Test"));

    // While another run holds the lock the test is refused.
    ASSERT_TRUE(form.transfers().tryBegin());
    messages.clear();
    form.runCommand(QStringLiteral("Cycletest1"));
    EXPECT_EQ(messages.size(), 1);
    form.transfers().end();
}
