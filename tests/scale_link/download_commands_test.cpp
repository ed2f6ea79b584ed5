// The download commands from the main window on the offscreen platform: F9 against a network
// scale and a scale on the serial bus, Update PLU telling the other programs, a timed task.
#include "core/app_notice.h"
#include "core/corvex_machine.h"
#include "core/startup.h"
#include "plu_fixture.h"
#include "scale_link/ui/corvex_form.h"
#include "core/label_file.h"
#include "scale_link/ui/data_sel_dlg.h"
#include "scale_link/ui/status_form.h"
#include "scale_sim/label_store.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;

TEST(DownloadCommands, KeysRunTheDownloadsOfTheGrid)
{
    testsupport::TempFolder dir, notices;
    // Sends the notices Update PLU raises into a temp folder; it is unset again at the end.
    qputenv("SCALESUITE_NOTICE_DIR", notices.path().toLocal8Bit());
    scalesim::SimulatorThread simThread;   // the scales answer on their own
    scalesim::Simulator &sim = simThread.sim();
    scalesim::SimScale net, bus;
    net.udpAddress = QStringLiteral("127.0.67.1");
    net.model.plu = scalesim::ScaleModel::PluUnlimited;
    net.model.family = scalesim::ScaleModel::KM;
    // The second scale is reached only by serial number 1234 over the simulator's serial device.
    bus.serial = 1234;
    sim.addScale(net);
    sim.addScale(bus);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));
    // Port 1 and the COM1 device entry route row 2, addressed "1234", over the pseudo-terminal the
    // simulator opened.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\nPort=1\r\n[SerialDevices]\r\nCOM1="
                                                + sim.serialDevice().toLocal8Bit() + "\r\n");
    dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(12)));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup);
    ScaleGrid &grid = form.scaleGrid();
    for (int row : {1, 2}) {
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Address, row == 1 ? QStringLiteral("127.0.67.1") : QStringLiteral("1234"));
    }
    // Only row 1 names a PLU file, yet both scales are expected to hold its 12 PLUs.
    grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    EXPECT_EQ(form.action(QStringLiteral("DownloadPLU1"))->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(form.action(QStringLiteral("UpdatePLU1"))->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(form.action(QStringLiteral("Updateprice1"))->shortcut(), QKeySequence(Qt::Key_F7));

    // The checks right after rely on the run having finished by the time trigger returns.
    form.action(QStringLiteral("DownloadPLU1"))->trigger();
    EXPECT_EQ(form.statusForm().rowMark(1), 'O') << form.statusForm().lines().join(u'\n').toStdString();
    EXPECT_EQ(form.statusForm().rowMark(2), 'O');
    for (int s : {0, 1})
        EXPECT_EQ(sim.withScale(s, [](scalesim::SimScale &x) { return scalesim::heldPlus(x).size(); }), 12);
    EXPECT_FALSE(form.transfers().isBusy());

    // Update PLU: our other programs hear of it.
    tmk::NoticeListener listener(QStringLiteral("TMK5824"), notices.path());
    ASSERT_TRUE(listener.listen());
    int heard = 0;
    QObject::connect(&listener, &tmk::NoticeListener::noticed, [&heard] { ++heard; });
    QList<tmk::TPlu> update{plufixture::makePlu(50)};
    // One new PLU on top of the 12 gives the 13 checked below.
    dir.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes(update));
    grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    form.action(QStringLiteral("UpdatePLU1"))->trigger();
    EXPECT_EQ(form.statusForm().rowMark(1), 'O') << form.statusForm().lines().join(u'\n').toStdString();
    EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x).size(); }), 13);
    // Notices arrive through the event loop, so this waits up to 5 seconds for exactly one.
    EXPECT_TRUE(QTest::qWaitFor([&heard] { return heard == 1; }, 5000));

    // A timed PLU task of the network scale: only that scale is served, from the queue.
    grid.setText(1, ScaleGrid::PluFile, QStringLiteral("small.TXP"));
    dir.write(QStringLiteral("small.TXP"), plufixture::sheetBytes(plufixture::makePlus(3)));
    // Columns 1 to 11 of row 1 become machine "1", so the timed task uses the row's address and
    // its new file small.TXP.
    std::array<tmk::AnsiString, 11> cols;
    for (int c = 1; c <= 11; ++c)
        cols[size_t(c - 1)] = grid.cell(1, c);
    form.machineList().AddOrUpdate("1", cols);
    tmk::TCorvexMachine *machine = form.machineList().FindById("1");
    machine->tasks[tmk::TCorvexMachine::TaskPlu].Enabled = 1;
    form.machineList().OnTask(machine);
    // The task runs from the queue, so this waits up to 20 seconds for its state to return to 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return machine->tasks[tmk::TCorvexMachine::TaskPlu].State == 0; }, 20000));
    // 13 PLUs become 3: the timed download leaves only those of small.TXP.
    EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x).size(); }), 3);
    // 13 on the bus scale shows that the earlier Update PLU reached it too, and that the timed
    // task did not.
    EXPECT_EQ(sim.withScale(1, [](scalesim::SimScale &x) { return scalesim::heldPlus(x).size(); }), 13);   // untouched
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("bak/small.TXP"))));   // the sent file moved aside
    qunsetenv("SCALESUITE_NOTICE_DIR");
}

TEST(DownloadCommands, TheShippedDemoDownloads)
{
    // The demo files as shipped, with the scale moved to an address of this test.
    testsupport::TempFolder dir;
    // Every occurrence of the shipped address is replaced, so each test reaches only its own
    // simulated scale.
    for (const char *name : {"demo.cvx", "demo.TXP", "demo.MSG", "demo.INFO", "tmk5824_en.lng"}) {
        QFile source(testsupport::programBinDir() + u'/' + QLatin1String(name));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << name;
        QByteArray bytes = source.readAll();
        dir.write(QLatin1String(name), bytes.replace("127.0.0.2", "127.0.68.1"));
    }
    // No serial device is configured; the demo scale is reached over the network alone.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.68.1");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    // The scale needs room for messages, since the demo sends two of them with its PLUs.
    s.model.messages = scalesim::ScaleModel::Msg20000;
    sim.addScale(s);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList messages;
    CorvexHooks hooks;
    // Boxes are recorded instead of shown, so no dialog blocks the run and the test can expect
    // none.
    hooks.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    TCorvexForm form(startup, QStringLiteral("demo.cvx"), hooks);
    form.action(QStringLiteral("DownloadPLU1"))->trigger();
    EXPECT_EQ(form.statusForm().rowMark(1), 'O') << form.statusForm().lines().join(u'\n').toStdString();
    // The shipped sheet holds 10 PLUs and its message file 2 messages.
    EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x).size(); }), 10);
    EXPECT_EQ(sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldMessages(x).size(); }), 2);
    EXPECT_TRUE(form.statusForm().lines().contains(QStringLiteral("OK")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// The shipped demo's link file names the demo label as label D0, a label of the suite's own
// writer (its bytes are what the writer makes of what it reads): Download data with label D0
// ticked sends it, and the scale holds it as drawn.
TEST(DownloadCommands, TheShippedDemoLabelGoesWithDownloadData)
{
    testsupport::TempFolder dir;
    for (const char *name : {"demo.cvx", "demo.TXP", "demo.MSG", "demo.INFO", "demo.scr", "tmk5824_en.lng"}) {
        QFile source(testsupport::programBinDir() + u'/' + QLatin1String(name));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << name;
        QByteArray bytes = source.readAll();
        dir.write(QLatin1String(name), bytes.replace("127.0.0.2", "127.0.68.3"));
    }
    tmk::LabelFile label;
    QString error;
    // Parsing with the label editor's rules and writing back the same bytes shows the shipped
    // label is exactly what the writer makes of it.
    ASSERT_TRUE(tmk::LabelFile::parse(dir.read(QStringLiteral("demo.scr")), label, &error, tmk::LabelFile::LabelEditorRules))
        << error.toStdString();
    EXPECT_EQ(label.toBytes(), dir.read(QStringLiteral("demo.scr")));
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.68.3");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    s.model.messages = scalesim::ScaleModel::Msg20000;
    sim.addScale(s);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList messages;
    CorvexHooks hooks;
    hooks.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    TCorvexForm form(startup, QStringLiteral("demo.cvx"), hooks);
    // The demo link file already assigns demo.scr to label D0.
    EXPECT_EQ(form.scaleGrid().text(1, ScaleGrid::LabelD0), QStringLiteral("demo.scr"));
    bool dialogSeen = false;
    // dialogSeen is checked as soon as trigger returns, so the dialog must run its own event loop,
    // in which this zero-delay timer fires.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dlg = qobject_cast<TDataSel1Dlg *>(w); dlg && dlg->isVisible()) {
                dialogSeen = true;
                // box() can return null for some boxes, hence the check before unticking each one.
                for (int b = 0; b < kDataBoxCount; ++b)
                    if (QCheckBox *box = dlg->box(DataBox(b)))
                        box->setChecked(false);
                // Only label D0 stays ticked, so the run sends the label alone.
                dlg->box(BoxLabelD0)->setChecked(true);
                dlg->accept();
            }
    });
    form.action(QStringLiteral("Download1"))->trigger();
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(form.statusForm().rowMark(1), 'O') << form.statusForm().lines().join(u'\n').toStdString();
    const scalesim::HeldLabel held = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldLabel(x, 6); });
    ASSERT_TRUE(held.present) << form.statusForm().lines().join(u'\n').toStdString();
    // The scale must hold the label at the size its header gives.
    EXPECT_EQ(held.width, label.header.width);
    EXPECT_EQ(held.height, label.header.height);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

// The shipped demo's update file updates the demo scale; without one, Update price tells it in a
// box and then the status window and the day log say why the run stopped.
TEST(DownloadCommands, TheShippedDemoUpdatesAndAMissingUpdateFileIsToldWhereTheRunShows)
{
    testsupport::TempFolder dir;
    // update.TXP is the update file the demo link file names.
    for (const char *name : {"demo.cvx", "demo.TXP", "demo.MSG", "demo.INFO", "update.TXP", "tmk5824_en.lng"}) {
        QFile source(testsupport::programBinDir() + u'/' + QLatin1String(name));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << name;
        QByteArray bytes = source.readAll();
        dir.write(QLatin1String(name), bytes.replace("127.0.0.2", "127.0.68.2"));
    }
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.68.2");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    s.model.messages = scalesim::ScaleModel::Msg20000;
    sim.addScale(s);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList messages;
    CorvexHooks hooks;
    hooks.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    TCorvexForm form(startup, QStringLiteral("demo.cvx"), hooks);
    EXPECT_EQ(form.scaleGrid().text(1, ScaleGrid::UpdateFile), QStringLiteral("update.TXP"));
    // The sheet is downloaded first, so the updates change PLUs the scale already holds.
    form.action(QStringLiteral("DownloadPLU1"))->trigger();
    ASSERT_EQ(form.statusForm().rowMark(1), 'O') << form.statusForm().lines().join(u'\n').toStdString();
    for (const char *command : {"UpdatePLU1", "Updateprice1"}) {
        form.action(QLatin1String(command))->trigger();
        EXPECT_EQ(form.statusForm().rowMark(1), 'O') << command << "\n" << form.statusForm().lines().join(u'\n').toStdString();
    }
    const QList<scalesim::HeldPlu> held = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
    // Both updates change PLUs of the sheet and add none, so the 10 remain.
    ASSERT_EQ(held.size(), 10);
    EXPECT_EQ(held[0].unitPrice, 329);   // the update file's price of Apples
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

    // With no update file, Update price must stop before sending anything.
    form.scaleGrid().setText(1, ScaleGrid::UpdateFile, QString());
    form.action(QStringLiteral("Updateprice1"))->trigger();
    // One box tells the user, and the same text ends the status window and goes into the day log.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(form.LangStr(QStringLiteral("sNoAssignPLUFile")))) << messages[0].toStdString();
    const QStringList lines = form.statusForm().lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("The run stopped: ") + messages[0]);
    // The day log is named after today as yyyyMMdd.LOG in the work folder.
    QFile log(dir.file(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(lines.last().toLatin1())) << lines.last().toStdString();
    // Saves a picture of the stopped run's status window next to the program folder.
    const QString screens = testsupport::programBinDir() + QStringLiteral("/../screens");
    QDir().mkpath(screens);
    form.statusForm().grab().save(screens + QStringLiteral("/tmk5824_update_price_stopped.png"));
}

// Update PLU as a user runs it from the window, on a link file naming the sheet and the update
// file, to a KT scale holding the sheet's 1000 PLUs from the window's Download PLU: 8 PLUs of the
// sheet changed and 4 new ones cost about what they change (3 records, a read where each is),
// not a read of the table (250 blocks). After a restart the program knows only where its
// download put the sheet, not what later updates added; its next update still finds the PLUs
// those added, and its own new ones, without going through the table.
TEST(DownloadCommands, UpdatePluFromTheWindowCostsWhatItChangesInTheSameRunAndAfterARestart)
{
    testsupport::TempFolder dir;
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    scalesim::SimScale kt;
    kt.udpAddress = QStringLiteral("127.0.158.1");
    kt.model.plu = scalesim::ScaleModel::PluUnlimited;
    kt.model.family = scalesim::ScaleModel::KT;
    sim.addScale(kt);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n");
    // A tab-separated link row giving the scale's address, the sheet shop.TXP and the update file
    // shop.TXU.
    dir.write(QStringLiteral("shop.cvx"), "\t\tY\tCounter 1\tfresh food\t127.0.158.1\t\t\tshop.TXP\tshop.TXU\t\t1\t0\r\n");
    dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(1000)));
    QStringList messages;
    CorvexHooks hooks;
    hooks.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    // Held through pointers so the restart can destroy the form and build a new startup and form.
    auto startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
    auto form = std::make_unique<TCorvexForm>(*startup, QStringLiteral("shop.cvx"), hooks);
    form->action(QStringLiteral("DownloadPLU1"))->trigger();
    ASSERT_EQ(form->statusForm().rowMark(1), 'O') << form->statusForm().lines().join(u'\n').toStdString();

    // The update: 8 changed (the first `earlier` of them PLUs an earlier update added), `added` new.
    QHash<int, tmk::TPlu> expected;   // LF code -> the PLU as the scale must hold it
    // Changed PLUs take codes 1500+3k for the first `earlier` of them, else 37+123k (k=7 gives
    // 898, in the sheet); added ones take first, first+1 and so on.
    const auto update = [&](int first, int earlier, int added) {
        QList<tmk::TPlu> plus;
        for (int k = 0; k < 8; ++k) {
            tmk::TPlu p = plufixture::makePlu(k < earlier ? 1500 + 3 * k : 37 + 123 * k);
            p.UnitPrice = 5000 + first + k;
            p.Name = "Changed " + QByteArray::number(first + k);
            plus << p;
        }
        for (int k = 0; k < added; ++k)
            plus << plufixture::makePlu(first + k);
        for (const tmk::TPlu &p : std::as_const(plus))
            expected.insert(p.LfCode, p);
        dir.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes(plus));
        // Clearing the log before each update makes the count below only that update's traffic.
        sim.clearLog();
        form->action(QStringLiteral("UpdatePLU1"))->trigger();
        EXPECT_EQ(form->statusForm().rowMark(1), 'O') << form->statusForm().lines().join(u'\n').toStdString();
        int records = 0;
        // Only entries with a nonzero length count as records.
        for (const scalesim::LogEntry &e : sim.log())
            records += e.length > 0;
        return records;
    };
    EXPECT_LE(update(1500, 0, 4), 40) << "the same program run";
    // The result is not checked; this only adds 20 PLUs the restarted program must still find.
    update(1600, 0, 20);   // more new PLUs on later days

    // The form is destroyed before the startup it refers to is replaced.
    form.reset();   // a restart
    startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
    form = std::make_unique<TCorvexForm>(*startup, QStringLiteral("shop.cvx"), hooks);
    // With earlier 2, the changed codes 1500 and 1503 are PLUs of the first update, added after
    // the program's last download.
    EXPECT_LE(update(1700, 2, 4), 40) << "after a restart";
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

    const QList<scalesim::HeldPlu> held = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
    // 1000 from the sheet, plus 4, 20 and 4 added by the three updates, make 1028.
    EXPECT_EQ(held.size(), 1028);
    int checked = 0;
    for (const scalesim::HeldPlu &h : held)
        if (expected.contains(h.lfCode)) {
            // Each PLU the updates touched must match its last version, names compared to the
            // length the model holds.
            plufixture::expectSame(h, expected.value(h.lfCode), sim.withScale(0, [](scalesim::SimScale &x) {
                                       return scalesim::nameLength(x.model);
                                   }));
            ++checked;
        }
    EXPECT_EQ(checked, expected.size());
}

TEST(DownloadCommands, TraceTimerMergesTheDayFilesAndSendsThemWhenNoRunIsGoing)
{
    testsupport::TempFolder dir, trace;
    scalesim::SimulatorThread simThread;
    scalesim::Simulator &sim = simThread.sim();
    scalesim::SimScale net;
    net.udpAddress = QStringLiteral("127.0.182.1");
    sim.addScale(net);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));
    // isShowTraceCode turns the trace function on; the timer is expected active from the start.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n[Function]\r\nisShowTraceCode=1\r\n");
    dir.write(QStringLiteral("ParamCfg.dat"), "[set]\r\nTraceCodeDir=" + trace.path().toLocal8Bit() + "\r\n");
    dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(12)));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // One well-formed line and one broken line; the day log must report the broken one passed
    // over.
    trace.write(today + QStringLiteral(".txt"), "1,2,LOT-9,4,5,6,7,8,9,103\r\nbroken\r\n");

    tmk::Startup startup = tmk::InitStartup(dir.path());
    TCorvexForm form(startup);
    QTimer *timer = form.timer(QStringLiteral("TraceCodeTimer"));
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.182.1"));
    grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));

    // A tick that finds a run going leaves everything as it is.
    ASSERT_TRUE(form.transfers().tryBegin());
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    form.transfers().end();
    EXPECT_TRUE(QFile::exists(trace.file(today + QStringLiteral(".txt"))));
    EXPECT_TRUE(timer->isActive());

    // The same tick with no run going takes the day file, sends it and leaves the timer running.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    EXPECT_FALSE(QFile::exists(trace.file(today + QStringLiteral(".txt"))));
    EXPECT_FALSE(form.transfers().isBusy());
    EXPECT_TRUE(timer->isActive());
    const auto held = sim.withScale(0, [](scalesim::SimScale &x) { return scalesim::heldMessages(x); });
    EXPECT_EQ(held.value(2), QByteArray("<@LOT-9")) << held.size();   // PLU 103 carries message 3
    // The trace record starts with the scale's address, so it went to the grid's scale.
    EXPECT_TRUE(dir.read(QStringLiteral("Tracecode.db")).startsWith("127.0.182.1\t0\t1\t"));
    QByteArray logText;
    // Every .LOG file in the folder is read, so the check does not depend on which day's log took
    // the line.
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("*.LOG")}))
        logText += dir.read(name);
    EXPECT_TRUE(logText.contains("1 line(s) of " + today.toLatin1() + ".txt passed over")) << logText.constData();
}
