// The Download data dialog on the offscreen platform (which boxes show, what OK stores, the
// buttons beside the boxes) and the main window's Download data, Download hotkey and
// function-set commands.
#include "test_support.h"

#include "core/base/ini_file.h"
#include "core/corvex_machine.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"
#include "recording_report.h"
#include "scale_link/scale_grid.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_sim/firmware_commands.h"
#include "scale_sim/key_store.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/simulator.h"
#include "scale_link/ui/data_sel_dlg.h"
#include "scale_link/ui/scale_grid_view.h"
#include "scale_link/ui/set_fun_form.h"
#include "scale_link/ui/status_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

struct Dialog {
    testsupport::TempFolder dir;
    tmk::IniFile cfg{dir.file(QStringLiteral("SYSTEM.CFG"))};
    DataDialogContext context;
    QList<DataBox> pressed;
    QStringList logoAnswers;
    std::unique_ptr<TDataSel1Dlg> dlg;

    Dialog()
    {
        TDataSel1Dlg::Hooks h;
        h.context = [this] { return context; };
        h.button = [this](DataBox b) { pressed << b; };
        h.askLogo = [this] { return logoAnswers.isEmpty() ? QString() : logoAnswers.takeFirst(); };
        dlg = std::make_unique<TDataSel1Dlg>(cfg, h);
    }
    // The dialog as Execute shows it, then OK.
    void showAndConfirm()
    {
        dlg->prepare();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->confirm();
        dlg->hide();
    }
    bool shown(DataBox b) const { return dlg->box(b)->isVisibleTo(dlg.get()); }
};

} // namespace

TEST(DataSel1Dlg, EnglishWithoutTheFactoryTool)
{
    Dialog d;
    d.context = {QStringLiteral("ENGLISH"), QString(), QStringLiteral("KM"), false, false};
    d.cfg.writeBool(QStringLiteral("ChoiceDownLoad"), QStringLiteral("Download Double Font"), true);
    d.cfg.writeBool(QStringLiteral("ChoiceDownLoad"), QStringLiteral("DownLoad Factory"), true);
    d.cfg.writeBool(QStringLiteral("ChoiceDownLoad"), QStringLiteral("Download Label-D1"), true);
    d.dlg->prepare();
    d.dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.dlg.get()));
    for (DataBox b : {BoxDoubleFont, BoxInputMethod, BoxOtherFont, BoxLogo, BoxFactory}) {
        EXPECT_FALSE(d.shown(b)) << kDataBoxes[size_t(b)].name;
        EXPECT_FALSE(d.dlg->box(b)->isChecked()) << kDataBoxes[size_t(b)].name;
    }
    for (DataBox b : {BoxDoubleFont, BoxFactory, BoxLogo})
        EXPECT_FALSE(d.dlg->button(b)->isVisibleTo(d.dlg.get()));
    for (DataBox b : {BoxPlu, BoxLabelD0, BoxLabelD1, BoxFunctionSet, BoxSingleFont, BoxClearAccount, BoxUserWeightUnit})
        EXPECT_TRUE(d.shown(b)) << kDataBoxes[size_t(b)].name;
    EXPECT_TRUE(d.dlg->box(BoxLabelD1)->isChecked());
    EXPECT_EQ(d.dlg->frame()->minimumHeight(), 283);
    EXPECT_EQ(d.dlg->box(BoxSingleFont)->text(), QStringLiteral("Single byte scale font (eg. English)"));

    // The factory choice stays off until the dialog is confirmed; OK stores every box.
    EXPECT_FALSE(d.dlg->choices()[BoxFactory]);
    d.dlg->box(BoxClearAccount)->setChecked(true);
    d.dlg->confirm();
    EXPECT_TRUE(d.dlg->choices()[BoxClearAccount]);
    EXPECT_FALSE(d.dlg->choices()[BoxOtherFont]);
    EXPECT_EQ(d.cfg.readString(QStringLiteral("ChoiceDownLoad"), QStringLiteral("Download Clear Account Data"), {}),
              QStringLiteral("1"));
    EXPECT_EQ(d.cfg.readString(QStringLiteral("ChoiceDownLoad"), QStringLiteral("Download Double Font"), {}),
              QStringLiteral("0"));
}

TEST(DataSel1Dlg, RussianChoosesALogoAndChineseTheOtherFont)
{
    Dialog d;
    d.context = {QStringLiteral("RUSSIAN"), QString(), QStringLiteral("KM"), true, false};
    d.dlg->prepare();
    d.dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.dlg.get()));
    EXPECT_TRUE(d.shown(BoxLogo));
    EXPECT_TRUE(d.shown(BoxFactory));
    EXPECT_TRUE(d.dlg->box(BoxFactory)->isChecked());   // benchprep.exe is there: on by default
    EXPECT_EQ(d.dlg->frame()->minimumHeight(), 316);
    d.logoAnswers << QStringLiteral("/pictures/shop.bmp");
    d.dlg->button(BoxLogo)->click();
    d.dlg->box(BoxLogo)->setChecked(true);
    d.dlg->button(BoxFactory)->click();
    d.dlg->button(BoxUserWeightUnit)->click();
    EXPECT_EQ(d.pressed, (QList<DataBox>{BoxFactory, BoxUserWeightUnit}));
    d.dlg->confirm();
    EXPECT_TRUE(d.dlg->choices()[BoxLogo]);
    EXPECT_TRUE(d.dlg->choices()[BoxFactory]);
    EXPECT_EQ(d.dlg->choices().logoPath, QStringLiteral("/pictures/shop.bmp"));

    Dialog c;
    c.context = {QStringLiteral("CHINESE"), QStringLiteral("CHINA"), QStringLiteral("KT"), false, false};
    c.showAndConfirm();
    EXPECT_TRUE(c.dlg->choices()[BoxOtherFont]);
    EXPECT_FALSE(c.shown(BoxOtherFont));
    EXPECT_FALSE(c.shown(BoxInputMethod));
    EXPECT_TRUE(c.shown(BoxDoubleFont));
}

// The main window's commands: Download data through its dialog, Download hotkey on F2, and the
// Download button of the function settings form.
TEST(DataDownloadCommands, MenuItemsRunTheirDownloads)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\n");
    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList messages;
    CorvexHooks h;
    h.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    h.askFile = [](const QString &, const QString &, bool) { return QString(); };
    h.askText = [](const QString &, const QString &, QString &) { return false; };
    h.askExitMode = [] { return 0; };
    h.startProgram = [](const QString &, const QStringList &) { return true; };
    h.openPath = [](const QString &) { return true; };
    TCorvexForm form(startup, QString(), h);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const char *name : {"Download1", "Downloadshortcut1", "DownloadFunctionSet"})
        EXPECT_TRUE(form.hasCommand(QLatin1String(name))) << name;

    // Download data: the dialog opens; OK with no scale selected ends with the message.
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dlg = qobject_cast<TDataSel1Dlg *>(w); dlg && dlg->isVisible()) {
                dialogSeen = true;
                EXPECT_FALSE(dlg->box(BoxDoubleFont)->isVisible());
                dlg->accept();
            }
    });
    form.action(QStringLiteral("Download1"))->trigger();
    EXPECT_TRUE(dialogSeen);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("check the selected scales"))) << messages[0].toStdString();
    EXPECT_TRUE(form.statusForm().lines().last().startsWith(QString(54, u'*')));

    // F2: Download hotkey (the window hides while a run shows the status window).
    EXPECT_EQ(form.action(QStringLiteral("Downloadshortcut1"))->shortcut(), QKeySequence(Qt::Key_F2));
    form.action(QStringLiteral("Downloadshortcut1"))->trigger();
    EXPECT_TRUE(form.statusForm().lines().join(QLatin1Char('\n')).contains(QStringLiteral("Last download hotkey time:")));
    EXPECT_EQ(messages.size(), 1);

    // The function settings form's Download button runs the function-set download.
    bool formSeen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TSetFunForm *>(w); f && f->isVisible()) {
                formSeen = true;
                QPushButton *download = f->button(QStringLiteral("DownSetFunBtn"));
                EXPECT_TRUE(download && download->isVisibleTo(f));
                if (download)
                    download->click();
                if (QCheckBox *message2 = f->check(QStringLiteral("Msg1only")))
                    message2->setChecked(true);
                f->reject();
            }
    });
    ASSERT_FALSE(startup.values().useMessage2);
    form.runCommand(QStringLiteral("Setfunction1"));
    EXPECT_TRUE(formSeen);
    EXPECT_TRUE(startup.values().useMessage2);   // the next PLU download sends byte 51 from it
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("check the selected scales"))) << messages[1].toStdString();

    // While another transfer runs, Download data says so at once and opens no dialog.
    ASSERT_TRUE(form.transfers().tryBegin());
    dialogSeen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dlg = qobject_cast<TDataSel1Dlg *>(w); dlg && dlg->isVisible()) {
                dialogSeen = true;
                dlg->reject();
            }
    });
    form.action(QStringLiteral("Download1"))->trigger();
    QCoreApplication::processEvents();
    form.transfers().end();
    EXPECT_FALSE(dialogSeen);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[2], form.LangStr(QStringLiteral("sSystemBusy")));
}

// A scale whose hotkey task falls due waits in the task queue, which runs Download hotkey for
// its row alone; the sent key file moves into bak.
TEST(DataDownloadCommands, TheTaskQueueServesAHotkeyTask)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\n[Comm]\r\nRetry delay=300\r\n");
    QStringList keys;
    for (int k = 1; k <= 224; ++k)
        keys << QString::number(k + 500);
    dir.write(QStringLiteral("a.Key"), keys.join(QStringLiteral("\r\n")).toLatin1());
    scalesim::SimulatorThread simThread;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.151.1");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    simThread.sim().addScale(s);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList messages;
    CorvexHooks h;
    h.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    h.askExitMode = [] { return 0; };
    TCorvexForm form(startup, QString(), h);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, s.udpAddress);
    grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("a.Key"));
    std::array<tmk::AnsiString, 11> cols;
    for (int c = 1; c <= 11; ++c)
        cols[size_t(c - 1)] = grid.cell(1, c);
    form.machineList().AddOrUpdate("1", cols);
    tmk::TCorvexMachine *m = form.machineList().FindById("1");
    ASSERT_NE(m, nullptr);
    m->tasks[tmk::TCorvexMachine::TaskHotkey].Enabled = 1;
    m->tasks[tmk::TCorvexMachine::TaskHotkey].State = 1;
    form.machineList().OnTask(m);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->tasks[tmk::TCorvexMachine::TaskHotkey].State == 0; }, 20000))
        << form.statusForm().lines().join(u'\n').toStdString();
    EXPECT_EQ(simThread.sim().withScale(0, [](scalesim::SimScale &x) { return scalesim::heldKeys(x).value(9); }), 510);
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("bak/a.Key"))));
    EXPECT_TRUE(messages.isEmpty());
}

// With the factory tool installed and its box ticked, Download data first sends facconfig.ini's
// factory block to the selected scales, then the chosen items. The factory part waits 2400 ms
// for each answer, whatever the retry delay: a scale that answers the block after 1.5 s takes
// it at the first try.
TEST(DataDownloadCommands, FactoryChoiceSendsTheFactoryBlockFirst)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\n[Comm]\r\nRetry delay=300\r\n");
    dir.write(QStringLiteral("benchprep.exe"), "");
    dir.write(QStringLiteral("facconfig.ini"), "[factory]\r\nIsDownkDownProg=0\r\nbyte[1  ]=7\r\nbyte[255]=300\r\n");
    scalesim::SimulatorThread simThread;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.152.1");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    simThread.sim().addScale(s);
    scalesim::FaultRule slow;
    slow.kind = scalesim::FaultRule::Delay;
    slow.command = 80;
    slow.count = 0;
    slow.ms = 1500;
    simThread.sim().addFault(0, slow);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    QStringList messages;
    CorvexHooks h;
    h.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    h.askExitMode = [] { return 0; };
    TCorvexForm form(startup, QString(), h);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, s.udpAddress);

    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dlg = qobject_cast<TDataSel1Dlg *>(w); dlg && dlg->isVisible()) {
                dialogSeen = true;
                for (int b = 0; b < kDataBoxCount; ++b)
                    if (QCheckBox *box = dlg->box(DataBox(b)))
                        box->setChecked(false);
                EXPECT_TRUE(dlg->box(BoxFactory)->isVisibleTo(dlg));
                dlg->box(BoxFactory)->setChecked(true);
                dlg->box(BoxClearAccount)->setChecked(true);
                dlg->accept();
            }
    });
    form.action(QStringLiteral("Download1"))->trigger();
    ASSERT_TRUE(dialogSeen);
    const QString memo = form.statusForm().lines().join(u'\n');
    const QByteArray block = simThread.sim().withScale(0, [](scalesim::SimScale &x) { return scalesim::firmware(x).factoryBlock; });
    ASSERT_EQ(block.size(), 256) << memo.toStdString();
    EXPECT_EQ(quint8(block[0]), 0xA6);
    EXPECT_EQ(quint8(block[1]), 7);
    EXPECT_EQ(quint8(block[255]), 300 & 0xFF);
    EXPECT_TRUE(memo.contains(QStringLiteral("Last download data time:"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("cannot be sent by this version")));
    const QList<scalesim::LogEntry> log = simThread.sim().log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const scalesim::LogEntry &e) { return e.command == 80; }), 1);
    // The items after the factory part go with the retry delay again.
    EXPECT_EQ(form.transport().retryInterval(), 300);
}

// With the default settings (Chinese in China) the dialog chooses the extra characters' library
// of its own accord. Download data with every box the user sees unticked is no choice: the user
// is told so, nothing is sent and no row is marked. PLU ticked where no row names a PLU file
// sends nothing either: the scale's line says why, its row is no success, the run says that
// nothing was sent and ends with its closing line.
TEST(DataDownloadCommands, NothingTickedOrNothingToSendIsNeverOk)
{
    testsupport::TempFolder dir;
    scalesim::SimulatorThread simThread;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.187.1");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    simThread.sim().addScale(s);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    ASSERT_EQ(startup.values().code.toUpper(), QStringLiteral("CHINESE"));
    ASSERT_EQ(startup.values().area.toUpper(), QStringLiteral("CHINA"));
    QStringList messages;
    CorvexHooks h;
    h.message = [&messages](QMessageBox::Icon, const QString &t) { messages << t; };
    h.askExitMode = [] { return 0; };
    TCorvexForm form(startup, QString(), h);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Name, QStringLiteral("Counter 1"));
    grid.setText(1, ScaleGrid::Address, s.udpAddress);

    const auto runWith = [&](std::initializer_list<DataBox> ticked) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dlg = qobject_cast<TDataSel1Dlg *>(w); dlg && dlg->isVisible()) {
                    seen = true;
                    // The hidden box is on: the program chose it.
                    EXPECT_TRUE(dlg->box(BoxOtherFont)->isChecked());
                    EXPECT_FALSE(dlg->box(BoxOtherFont)->isVisibleTo(dlg));
                    for (int b = 0; b < kDataBoxCount; ++b)
                        if (dlg->box(DataBox(b))->isVisibleTo(dlg))
                            dlg->box(DataBox(b))->setChecked(false);
                    for (DataBox b : ticked)
                        dlg->box(b)->setChecked(true);
                    dlg->accept();
                }
        });
        form.action(QStringLiteral("Download1"))->trigger();
        return seen;
    };

    ASSERT_TRUE(runWith({}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Nothing was chosen to download: tick the data to send."));
    EXPECT_EQ(form.statusForm().rowMark(1), 0);
    EXPECT_TRUE(simThread.sim().log().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(form.dayLog().todayPath()));

    ASSERT_TRUE(runWith({BoxPlu}));
    const QString memo = form.statusForm().lines().join(u'\n');
    EXPECT_EQ(form.statusForm().rowMark(1), 'E') << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("No PLU file is named for this scale"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("Nothing was sent to any scale."))) << memo.toStdString();
    // The run ends with its closing line all the same, after the line that says nothing went.
    EXPECT_GT(memo.indexOf(QStringLiteral("Last download data time:")),
              memo.indexOf(QStringLiteral("Nothing was sent to any scale."))) << memo.toStdString();
    // Nothing was written on the scale.
    EXPECT_TRUE(simThread.sim().withScale(0, [](scalesim::SimScale &x) { return scalesim::heldPlus(x).isEmpty(); }));
    EXPECT_EQ(messages.size(), 1);
    // The day log holds the run with its closing line.
    const QByteArray log = dir.read(QFileInfo(form.dayLog().todayPath()).fileName());
    EXPECT_TRUE(log.contains("Nothing was sent to any scale.")) << log.toStdString();
    EXPECT_TRUE(log.contains("Last download data time:")) << log.toStdString();
}

// F2 starts Download hotkey; meanwhile the user gives F9 and opens the preferences through the
// window (it is there again while the status window is minimised). Both are answered with the
// busy notice, which shows without waiting for its answer: the run goes on while it is open
// and ends as it would without it.
TEST(DataDownloadCommands, ABusyNoticeDuringARunNeverHoldsIt)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\n[Comm]\r\nRetry delay=400\r\n");
    QStringList keys;
    for (int k = 1; k <= 224; ++k)
        keys << QString::number(k + 700);
    dir.write(QStringLiteral("b.Key"), keys.join(QStringLiteral("\r\n")).toLatin1());
    scalesim::SimulatorThread simThread;
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.188.1");
    s.model.plu = scalesim::ScaleModel::PluUnlimited;
    s.model.family = scalesim::ScaleModel::KM;
    simThread.sim().addScale(s);
    // Every answer comes after 40 ms: the run lasts long enough for the user's keys.
    scalesim::FaultRule slow;
    slow.kind = scalesim::FaultRule::Delay;
    slow.count = 0;
    slow.ms = 40;
    simThread.sim().addFault(0, slow);
    ASSERT_TRUE(simThread.start([](scalesim::Simulator &) {}));

    tmk::Startup startup = tmk::InitStartup(dir.path());
    CorvexHooks h;   // the window's own message boxes
    h.askExitMode = [] { return 0; };
    TCorvexForm form(startup, QString(), h);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ScaleGrid &grid = form.scaleGrid();
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Address, s.udpAddress);
    grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("b.Key"));

    const auto notices = [] {
        QList<QMessageBox *> open;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                open << box;
        return open;
    };
    // Whatever opened modally during the run is closed after a while, and told.
    bool modalSeen = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modalSeen = true;
            modal->close();
        }
    });
    watch.start();
    bool busyDuringKeys = false;
    QTimer::singleShot(150, [&] {
        busyDuringKeys = form.transfers().isBusy();
        form.action(QStringLiteral("DownloadPLU1"))->trigger();
        form.action(QStringLiteral("Preferences1"))->trigger();
    });
    form.action(QStringLiteral("Downloadshortcut1"))->trigger();
    watch.stop();
    const QString memo = form.statusForm().lines().join(u'\n');
    ASSERT_TRUE(busyDuringKeys) << "the run ended before the keys came";
    EXPECT_FALSE(modalSeen);
    EXPECT_EQ(form.statusForm().rowMark(1), 'O') << memo.toStdString();
    EXPECT_EQ(simThread.sim().withScale(0, [](scalesim::SimScale &x) { return scalesim::heldKeys(x).value(9); }), 710);
    // The notice is still open, unanswered, after the run; one for both commands.
    const QList<QMessageBox *> open = notices();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0]->objectName(), QStringLiteral("RunNotice"));
    EXPECT_EQ(open[0]->text(), form.LangStr(QStringLiteral("sSystemBusy")));
    EXPECT_FALSE(open[0]->isModal());
    open[0]->close();
}
