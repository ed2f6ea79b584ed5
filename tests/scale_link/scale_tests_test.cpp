// The network test and the port detection against the simulated scale.
#include "recording_report.h"
#include "scale_rig.h"
#include "test_support.h"

#include "core/base/ansi_codec.h"
#include "core/serial_port_map.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_tests.h"
#include "scale_link/ui/corvex_form.h"
#include "core/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(ScaleTests, ReportNames)
{
    // Without a link file the report is "noname.tst" in the given folder. Otherwise it sits beside
    // the link file, with the extension replaced by "Tst".
    EXPECT_EQ(TestReportPath(QString(), QStringLiteral("/tmp/x")), QStringLiteral("/tmp/x/noname.tst"));
    EXPECT_EQ(TestReportPath(QStringLiteral("/shops/north/shop.CVX"), QStringLiteral("/tmp/x")),
              QStringLiteral("/shops/north/shop.Tst"));
    // A value of -1 selects 77343338; any other value is returned unchanged.
    EXPECT_EQ(DetectSerialNo(-1), 77343338u);
    EXPECT_EQ(DetectSerialNo(1234), 1234u);
}

// The detection looks for the scale whose number was typed, read as every run reads an address:
// a text that is no serial number looks for scale 1234, and "-5" does not wrap.
TEST(ScaleTests, PortDetectionReadsTheTypedSerialNumberAsTheRunsDo)
{
    EXPECT_EQ(DetectSerialFromText(QStringLiteral(" 77343338 ")), 77343338u);
    // Each of these falls back to 1234 rather than being rejected: letters, an empty text, a
    // negative sign, the nine-digit value, a dotted address and an embedded space. Only
    // surrounding spaces are trimmed away, as the first check shows.
    for (const char *bad : {"abc", "", "-5", "123456789", "192.168.1.5", "12 34"})
        EXPECT_EQ(DetectSerialFromText(QLatin1String(bad)), 1234u) << bad;
}

// Rows 1 and 3 reach the simulated scale and are marked 'O'. Row 4 has a readable address that
// nobody answers and gets 'E'. Row 2, with no address, and row 5, with an unreadable one, get 'S'.
TEST(ScaleTests, NetworkTestCoversEveryAddressedRow)
{
    testsupport::ScaleRig rig;
    RecordingReport report;
    TransferControl control;
    DayLog log{rig.folder.path()};
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.95.1");
    rig.sim.addScale(s);
    ASSERT_TRUE(rig.start());

    ScaleGrid grid;
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.95.1"));
    grid.setText(1, ScaleGrid::Dept, QStringLiteral("生鲜"));
    grid.setText(3, ScaleGrid::Address, QStringLiteral("127.0.95.1"));   // not selected: tested all the same
    grid.setText(4, ScaleGrid::Address, QStringLiteral("127.0.95.9"));   // nobody there
    grid.setText(5, ScaleGrid::Address, QStringLiteral("127.0.95"));     // cannot be read
    // A short retry interval keeps the wait on row 4's silent address brief.
    rig.comm.setRetryInterval(150);

    const EnglishTexts english;
    ServiceRuns::Env env;
    env.programDir = rig.folder.path();
    env.language = &english.language;
    env.comm = &rig.comm;
    env.control = &control;
    env.status = &report;
    env.log = &log;
    env.udpPort = 5001;
    const QString path = TestReportPath(QString(), rig.folder.path());
    // The code page is switched to GBK only around the run and restored at once, so later tests
    // keep the previous page. The report is written in whatever page is current.
    const QByteArray page = tmk::AnsiCodec::current().codePage();
    tmk::AnsiCodec::setCurrent("GBK");
    const auto written = NetworkTest(env, grid, path);
    tmk::AnsiCodec::setCurrent(page);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, path);
    EXPECT_EQ(report.marks.value(1), 'O');
    EXPECT_EQ(report.marks.value(2), 'S');
    EXPECT_EQ(report.marks.value(3), 'O');
    EXPECT_EQ(report.marks.value(4), 'E');
    EXPECT_EQ(report.marks.value(5), 'S');
    // The count of two matches the two rows that reached the scale.
    EXPECT_EQ(rig.logCount(14, 3), 2);
    EXPECT_FALSE(control.isBusy());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The report is in the language's code page, as the day log: the department in GBK.
    EXPECT_TRUE(bytes.contains("\xC9\xFA\xCF\xCA\r\n")) << bytes.toStdString();
    const QString text = QString::fromLatin1(bytes);
    // Rows 1 and 3 each add one "Test OK!" line. Unanswered row 4 appears under its address after
    // "SerialNo:".
    EXPECT_EQ(text.count(QStringLiteral("Test OK!")), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SerialNo:127.0.95.9"))) << text.toStdString();

    // Another run holds the lock: refused, nothing sent.
    ASSERT_TRUE(control.tryBegin());
    rig.sim.clearLog();
    // While the lock is held elsewhere, the run returns an empty optional without sending, as the
    // zero count that follows confirms.
    EXPECT_FALSE(NetworkTest(env, grid, path).has_value());
    EXPECT_EQ(rig.logCount(14, 3), 0);
    control.end();
}

// A serial port that cannot be opened ends the network test before any row, and says why.
TEST(ScaleTests, NetworkTestNamesAPortItCannotOpen)
{
    testsupport::ScaleRig rig;
    RecordingReport report;
    TransferControl control;
    DayLog log{rig.folder.path()};
    tmk::SerialPortMap map;
    // Port 1 is mapped to a device path that does not exist. The row's address has no dots, so the
    // run needs that serial port.
    map.setDevice(1, rig.folder.file(QStringLiteral("no-such-tty")));
    rig.comm.setPortMap(map);
    rig.comm.setCommName(QStringLiteral("COM1"));
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::Address, QStringLiteral("77343338"));

    const EnglishTexts english;
    ServiceRuns::Env env;
    env.programDir = rig.folder.path();
    env.language = &english.language;
    env.comm = &rig.comm;
    env.control = &control;
    env.status = &report;
    env.log = &log;
    const QString path = TestReportPath(QString(), rig.folder.path());
    QString error;
    // The reason comes back through the optional error text, which names the device path. No row
    // is marked, no report file is written and the transfer lock is released.
    EXPECT_FALSE(NetworkTest(env, grid, path, &error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("no-such-tty"))) << error.toStdString();
    EXPECT_TRUE(report.marks.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(control.isBusy());
}

TEST(ScaleTests, PortDetectionStopsAtTheScalesPort)
{
    testsupport::ScaleRig rig;
    rig.addSerialScale(77343338);
    ASSERT_TRUE(rig.start());
    tmk::SerialPortMap map;
    // Ports 1 and 2 lead to missing devices, while ports 3 and 4 both lead to the simulated serial
    // scale.
    map.setDevice(1, rig.folder.file(QStringLiteral("no-such-tty1")));
    map.setDevice(2, rig.folder.file(QStringLiteral("no-such-tty2")));
    map.setDevice(3, rig.sim.serialDevice());
    map.setDevice(4, rig.sim.serialDevice());
    rig.comm.setPortMap(map);

    QStringList shown;
    PortDetection d;
    d.comm = &rig.comm;
    d.serial = 77343338;
    // The callback records each port with its state as a number. In these runs 0 comes before
    // every attempt, 2 after each port with no match, and 1 after the port where the scale
    // answered.
    d.show = [&](int port, PortState s) {
        shown << QStringLiteral("COM%1:%2").arg(port).arg(int(s));
    };
    // Detection stops at COM3, the first port where serial 77343338 answers, so COM4 is never
    // tried and the list ends with "COM3:1".
    EXPECT_EQ(DetectPort(d), 3);
    EXPECT_EQ(shown, (QStringList{"COM1:0", "COM1:2", "COM2:0", "COM2:2", "COM3:0", "COM3:1"}));

    // Another serial number: nothing found on any port.
    shown.clear();
    // Serial 1234 answers nowhere, so all four ports show a start and a failure: eight entries,
    // ending with "COM4:2", and a result of 0. A zero retry count and a short interval keep the
    // waits on ports 3 and 4 short.
    d.serial = 1234;
    rig.comm.setRetryInterval(100);
    rig.comm.setRetryCount(0);
    EXPECT_EQ(DetectPort(d), 0);
    EXPECT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.last(), QStringLiteral("COM4:2"));
}

TEST(ScaleTests, MainWindowCommands)
{
    testsupport::TempFolder dir;
    QStringList opened;
    CorvexHooks hooks;
    // The hook records each path it is asked to open and reports success, so the report made by
    // Test1 is captured here.
    hooks.openPath = [&](const QString &path) {
        opened << path;
        return true;
    };
    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup, QString(), hooks);
    for (const char *c : {"Test1", "Detectport1", "CounterTemperatureTable", "TemperatureAdjust", "SelfTest", "LineStatus"})
        EXPECT_TRUE(form.hasCommand(QLatin1String(c))) << c;

    // With no link file open the report lands in the current folder as noname.tst.
    const QString before = QDir::currentPath();
    // The current folder is switched only for the Test1 run, because with no link file open the
    // report goes there. It is restored before anything can fail.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    form.runCommand(QStringLiteral("Test1"));
    QDir::setCurrent(before);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened[0]).fileName(), QStringLiteral("noname.tst"));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("noname.tst"))));
    EXPECT_FALSE(form.transfers().isBusy());

    // The line-status window opens on the (empty) scale list.
    form.runCommand(QStringLiteral("LineStatus"));
    auto *list = form.findChild<QTreeWidget *>(QStringLiteral("ALinestatusList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(list->columnCount(), 7);
    // It opens wide enough to show all seven columns whole.
    QWidget *frame = list->window();
    // The window is shown so its screen and laid-out widths can be read. The check passes if the
    // viewport is at least as wide as the whole header, or if the window is within 40 pixels of
    // the available screen width.
    frame->show();
    const int screenWide = frame->screen()->availableGeometry().width();
    EXPECT_TRUE(list->viewport()->width() >= list->header()->length() || frame->width() >= screenWide - 40)
        << list->viewport()->width() << " < " << list->header()->length() << ", window " << frame->width();
    for (int c = 0; c < 7; ++c)
        EXPECT_GE(list->columnWidth(c), 100) << c;
}

TEST(ScaleTests, ReverseTestNamesAPortItCannotOpen)
{
    testsupport::TempFolder dir;
    // SYSTEM.CFG selects port 3 and maps COM3 to a missing device path. The reverse test must
    // therefore report exactly one message that starts with "COM3 (" followed by that path.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nPort=3\r\n[SerialDevices]\r\nCOM3=" + dir.file(QStringLiteral("no-tty")).toUtf8() + "\r\n");
    QStringList messages;
    CorvexHooks hooks;
    hooks.message = [&](QMessageBox::Icon, const QString &text) { messages << text; };
    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup, QString(), hooks);
    form.runCommand(QStringLiteral("Reversetest1"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("COM3 (") + dir.file(QStringLiteral("no-tty")))) << messages[0].toStdString();
}

TEST(ScaleTests, LineStatusRows)
{
    // The array holds one task per task kind, and only the PLU and PLU-update tasks are filled in.
    std::array<tmk::TCorvexTask, tmk::TCorvexMachine::TaskCount> tasks{};
    const QDate today(2024, 3, 9);
    auto &plu = tasks[tmk::TCorvexMachine::TaskPlu];
    plu.Enabled = 1;
    plu.Repeat = 1;
    plu.NextTime = QStringLiteral("10:30");
    plu.State = -2;
    auto &update = tasks[tmk::TCorvexMachine::TaskPluUpdate];
    update.Enabled = 1;
    update.Start = QDateTime(QDate(2024, 3, 1), QTime(8, 0));
    update.NextTime = QStringLiteral("08:00");
    update.State = 1;   // new: no text of its own
    // The address is trimmed. The repeating PLU task is shown with today's date and its NextTime,
    // and its state -2 reads "connection fail". The non-repeating update task keeps its Start
    // date. Its state 1 and the remaining columns read "NULL".
    EXPECT_EQ(LineStatusRow(QStringLiteral(" 10.0.0.5 "), tasks, today),
              (QStringList{"10.0.0.5", "2024-03-09 10:30", "connection fail", "2024-03-01 08:00", "NULL", "NULL", "NULL"}));
    // An address that is only spaces gives an empty list, so no row is shown for it.
    EXPECT_TRUE(LineStatusRow(QStringLiteral("  "), tasks, today).isEmpty());
}
