// The unattended transfers and the program update from the main window on the offscreen
// platform, against simulated scales: a scheduled Download PLU at its time, the update-file
// watch, the task queue waiting behind a running transfer, and "&Update program..." with its
// confirmation.
#include "core/startup.h"
#include "plu_fixture.h"
#include "scale_link/program_update.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/schedule_commands.h"
#include "scale_link/ui/status_form.h"
#include "scale_sim/firmware_commands.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// A window over one network scale of a simulator on its own thread.
struct WindowRig {
    testsupport::TempFolder dir;
    scalesim::SimulatorThread simThread;
    std::unique_ptr<tmk::Startup> startup;
    std::unique_ptr<TCorvexForm> form;
    QStringList messages;
    QString askedFile;

    WindowRig(const QString &address, const QByteArray &cfg)
    {
        scalesim::SimScale s;
        s.udpAddress = address;
        s.model.plu = scalesim::ScaleModel::PluUnlimited;
        s.model.family = scalesim::ScaleModel::KM;
        simThread.sim().addScale(s);
        EXPECT_TRUE(simThread.start([](scalesim::Simulator &) {}));
        dir.write(QStringLiteral("SYSTEM.CFG"), "[Comm]\r\nRetry delay=300\r\n" + cfg);
        startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
        CorvexHooks hooks;
        hooks.message = [this](QMessageBox::Icon, const QString &t) { messages << t; };
        hooks.askFile = [this](const QString &, const QString &, bool) { return askedFile; };
        form = std::make_unique<TCorvexForm>(*startup, QString(), hooks);
        ScaleGrid &grid = form->scaleGrid();
        grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, ScaleGrid::Address, address);
    }
    scalesim::Simulator &sim() { return simThread.sim(); }
    int heldPlus() { return sim().withScale(0, [](scalesim::SimScale &x) { return int(scalesim::heldPlus(x).size()); }); }
    void tick(const char *timer)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(form->timer(QLatin1String(timer)), "timeout", Qt::DirectConnection));
    }
};

} // namespace

TEST(ScheduleCommands, ScheduledDownloadRunsAtItsTimeAndOnlyThen)
{
    WindowRig r(QStringLiteral("127.0.122.1"),
                "[Schedule]\r\nUseDailyDownloadPLU=1\r\nDownloadHour=6\r\nDownloadMinute=0\r\n");
    r.dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(12)));
    r.form->scaleGrid().setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    ScheduleCommands &c = scheduleCommands(*r.form);
    QDateTime now(QDate(2026, 12, 14), QTime(7, 0));
    c.setClock([&now] { return now; });
    EXPECT_EQ(c.schedule().nextTime(JobDownloadPlu), QDateTime(QDate(2026, 12, 15), QTime(6, 0)));
    EXPECT_EQ(c.schedule().hint(), QStringLiteral("Next download PLU:06:00:00"));

    r.tick("ScheduleTimer");
    EXPECT_EQ(r.heldPlus(), 0);
    now = QDateTime(QDate(2026, 12, 15), QTime(6, 0, 5));
    ASSERT_FALSE(r.form->isVisible());   // sitting in the tray
    r.tick("ScheduleTimer");
    EXPECT_EQ(r.heldPlus(), 12);
    // Restored for the run and put back afterwards (minimised where the desktop has no tray).
    EXPECT_TRUE(r.form->isMinimized() || !r.form->isVisible());
    EXPECT_EQ(r.form->statusForm().rowMark(1), 'O') << r.form->statusForm().lines().join(u'\n').toStdString();
    EXPECT_EQ(c.schedule().nextTime(JobDownloadPlu), QDateTime(QDate(2026, 12, 16), QTime(6, 0)));
    EXPECT_TRUE(r.form->timer(QStringLiteral("ScheduleTimer"))->isActive());   // on again after the work
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join(u'\n').toStdString();

    // The preferences turn the job off: the next tick takes the new settings.
    r.form->settings().schedule.useDailyDownloadPLU = false;
    now = now.addDays(2);
    r.sim().clearLog();
    r.tick("ScheduleTimer");
    EXPECT_TRUE(r.sim().log().isEmpty());
    EXPECT_EQ(c.schedule().hint(), r.form->baseCaption());
}

TEST(ScheduleCommands, TheWatchSendsTheChangedLinesOfTheFirstRowsUpdateFile)
{
    WindowRig r(QStringLiteral("127.0.122.2"), "[Schedule]\r\nUseDailyAutoUpdatePLU=1\r\n");
    r.form->scaleGrid().setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    r.tick("ScheduleTimer");   // no file yet: quiet
    EXPECT_TRUE(r.sim().log().isEmpty());

    r.dir.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes(plufixture::makePlus(4)));
    r.tick("ScheduleTimer");
    EXPECT_EQ(r.heldPlus(), 4) << r.form->statusForm().lines().join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(r.dir.file(QStringLiteral("autoplusv.txu"))));
    r.sim().clearLog();
    r.tick("ScheduleTimer");   // untouched: nothing
    EXPECT_TRUE(r.sim().log().isEmpty());
    EXPECT_TRUE(r.dir.read(r.form->dayLog().todayPath().section(u'/', -1)).contains("Scheduled update PLU"));
}

TEST(ScheduleCommands, AQueuedScaleWaitsForTheRunningTransferThenGetsItsTasks)
{
    WindowRig r(QStringLiteral("127.0.122.3"), "");
    r.dir.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(plufixture::makePlus(5)));
    r.dir.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes(plufixture::makePlus(2, 50)));
    ScaleGrid &grid = r.form->scaleGrid();
    grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    std::array<tmk::AnsiString, 11> cols;
    for (int col = 1; col <= 11; ++col)
        cols[size_t(col - 1)] = grid.cell(1, col);
    r.form->machineList().AddOrUpdate("1", cols);
    tmk::TCorvexMachine *m = r.form->machineList().FindById("1");
    m->tasks[tmk::TCorvexMachine::TaskPlu].Enabled = 1;
    m->tasks[tmk::TCorvexMachine::TaskPluUpdate].Enabled = 1;
    m->tasks[tmk::TCorvexMachine::TaskPlu].State = 1;
    m->tasks[tmk::TCorvexMachine::TaskPluUpdate].State = 1;

    ASSERT_TRUE(r.form->transfers().tryBegin());   // a run goes on
    r.form->machineList().OnTask(m);
    r.form->machineList().OnTask(m);
    QTimer *queueTimer = r.form->timer(QStringLiteral("TaskQueueTimer"));
    EXPECT_TRUE(queueTimer->isActive());
    EXPECT_EQ(scheduleCommands(*r.form).queue().size(), 1);
    // The queue's ticks come and go while the run holds the lock.
    ScheduleCommands &c = scheduleCommands(*r.form);
    r.tick("TaskQueueTimer");
    c.queue().RunQueuedTask();
    r.tick("TaskQueueTimer");
    EXPECT_TRUE(r.sim().log().isEmpty());
    EXPECT_EQ(c.queue().size(), 1);
    r.form->transfers().end();
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.queue().size() == 0 && !r.form->transfers().isBusy(); }, 30000));
    EXPECT_EQ(r.heldPlus(), 7) << r.form->statusForm().lines().join(u'\n').toStdString();
    EXPECT_EQ(m->tasks[tmk::TCorvexMachine::TaskPlu].State, 0);
    EXPECT_EQ(m->tasks[tmk::TCorvexMachine::TaskPluUpdate].State, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !queueTimer->isActive(); }, 5000));
}

// "Update program...": the open dialog "Update!" starts in the program folder; the chosen file
// goes to the selected scales at once. Without a selected scale the user is told so.
TEST(ProgramUpdateCommand, UpdateDialogStartsInTheProgramFolderAndTheFileGoesAtOnce)
{
    WindowRig r(QStringLiteral("127.0.122.4"), "");
    r.form->scaleGrid().setText(1, ScaleGrid::Name, QStringLiteral("Deli"));
    QByteArray program(8192 + 600, '\x5A');
    r.dir.write(QStringLiteral("scale.hex"), program);
    QAction *item = r.form->action(QStringLiteral("UpdateItem"));
    ASSERT_TRUE(item);

    // The window's own dialog, answered with the program file; any other box is a failure and
    // is closed.
    QString caption, folder, otherBox;
    int tries = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *d = qobject_cast<QFileDialog *>(w)) {
            caption = d->windowTitle();
            folder = d->directory().absolutePath();
            // The dialog leaves its name box alone while that box has the focus.
            if (QWidget *focused = d->focusWidget())
                focused->clearFocus();
            d->selectFile(r.dir.file(QStringLiteral("scale.hex")));
            if (++tries > 100)
                d->reject();   // never taken: the checks below fail instead of the suite hanging
            else
                QMetaObject::invokeMethod(d, "accept");
        } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
            otherBox = box->text();
            box->reject();
        }
    });
    answer.start(20);
    item->trigger();
    answer.stop();
    EXPECT_EQ(caption, QStringLiteral("Update!"));
    EXPECT_EQ(folder, QDir(r.form->programDir()).absolutePath());
    EXPECT_TRUE(otherBox.isEmpty()) << otherBox.toStdString();
    EXPECT_EQ(r.form->statusForm().rowMark(1), 'O') << r.form->statusForm().lines().join(u'\n').toStdString();
    const QByteArray flashed = r.sim().withScale(0, [](scalesim::SimScale &s) { return scalesim::flashedProgram(s); });
    EXPECT_EQ(flashed, ProgramBlock(program, 32, 0) + ProgramBlock(program, 33, 0) + ProgramBlock(program, 34, 0));
    EXPECT_TRUE(r.messages.isEmpty()) << r.messages.join(u'\n').toStdString();

    // No scale selected: told so, nothing sent; every row is marked skipped and the run ends
    // with its closing lines.
    r.sim().clearLog();
    r.form->hooks().askOpenFileIn = [&r](const QString &, const QString &, const QString &, const QString &) {
        return r.dir.file(QStringLiteral("scale.hex"));
    };
    r.form->scaleGrid().setText(1, ScaleGrid::ScaleFlag, QStringLiteral("N"));
    item->trigger();
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_TRUE(r.messages.first().contains(QStringLiteral("No scale is selected")));
    EXPECT_TRUE(r.sim().log().isEmpty());
    EXPECT_EQ(r.form->statusForm().rowMark(1), 'S');
    const QStringList lines = r.form->statusForm().lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QString(58, u'*'));
}

TEST(ScheduleCommands, TheCombinedJobUploadsTheSalesThenUpdatesThePlus)
{
    WindowRig r(QStringLiteral("127.0.122.5"),
                "[Schedule]\r\nUseDailyUploadAccount=1\r\nUploadAccountHour=22\r\nUploadAccountMinute=15\r\n");
    r.dir.write(QStringLiteral("shop.TXU"), plufixture::sheetBytes(plufixture::makePlus(3, 20)));
    r.form->scaleGrid().setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    ScheduleCommands &c = scheduleCommands(*r.form);
    QDateTime now(QDate(2026, 12, 14), QTime(22, 0));
    c.setClock([&now] { return now; });
    r.tick("ScheduleTimer");
    EXPECT_TRUE(r.sim().log().isEmpty());
    now = QDateTime(QDate(2026, 12, 14), QTime(22, 15, 6));
    r.tick("ScheduleTimer");
    const QList<scalesim::LogEntry> log = r.sim().log();
    const auto count = [&log](int command, int address) {
        return std::count_if(log.begin(), log.end(),
                             [&](const scalesim::LogEntry &e) { return e.command == command && e.address == address; });
    };
    EXPECT_GE(count(14, 128) + count(14, 22), 1);   // the sales were asked for
    EXPECT_EQ(r.heldPlus(), 3) << r.form->statusForm().lines().join(u'\n').toStdString();
    EXPECT_EQ(c.schedule().nextTime(JobUpdatePluAndUpload), QDateTime(QDate(2026, 12, 15), QTime(22, 15)));
    EXPECT_TRUE(r.dir.read(r.form->dayLog().todayPath().section(u'/', -1))
                    .contains("Scheduled update PLU and upload account"));
    EXPECT_FALSE(r.form->transfers().isBusy());
}
