// The schedule with its own clock: next run times, settings out of range, the tray hint, the
// jobs of a tick (due, waiting behind a run or a dialog, from the tray), the watch of the
// update file, and the task queue's policy with recorded transfers.
#include "test_support.h"

#include "core/base/files.h"
#include "core/corvex_machine.h"
#include "core/language.h"
#include "scale_link/schedule.h"
#include "scale_link/task_queue.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Builds a time on the given day of one fixed month, so every case below differs only in day,
// hour, minute and second.
QDateTime at(int day, int h, int m, int s = 0) { return QDateTime(QDate(2026, 12, day), QTime(h, m, s)); }

} // namespace

// Cycle points are counted from the daily time and do not run past midnight. Download at 06:00
// every 240 minutes gives 06:00, 10:00, 14:00, 18:00 and 22:00. From 13:10 the next point is
// 14:00. From 22:30 the next one would fall after midnight, so the answer is 06:00 the next day.
// Exactly on 14:00 gives 18:00, while a daily-only job exactly at its time stays at that same
// time.
TEST(ScheduleTimes, NextRunTimeTable)
{
    ScheduleSettings price;
    price.useDailyUpdatePrice = true;
    price.updatePriceHour = 18;
    price.updatePriceMinute = 30;

    ScheduleSettings download;
    download.useDailyDownloadPLU = download.useCycDownloadPLU = true;
    download.downloadHour = 6;
    download.cycDownloadPLUInterval = 240;

    // Cycle points from 10:00 fall at 10:00, 10:01:30 and 10:03. From 23:59:50 the next point
    // would be after midnight, so the answer is 10:00 the next day.
    ScheduleSettings update;   // 1 minute and 30 seconds: a cycle of 90 seconds
    update.useDailyUpdatePLU = update.useCycUpdatePLU = true;
    update.updateHour = 10;
    update.cycUpdatePLUInterval = 1;
    update.cycUpdatePLUSecs = 30;

    // The minute cycle from 08:00 gives 09:00 from 08:10; the 45 seconds set here do not move it.
    ScheduleSettings account;   // the extra seconds belong to Update PLU and Update price only
    account.useDailyUploadAccount = account.useCycUploadAccount = true;
    account.uploadAccountHour = 8;
    account.cycUploadAccountInterval = 60;
    account.cycUpdatePLUSecs = account.cycUpdatePriceSecs = 45;

    ScheduleSettings zero = download;   // a cycle of 0 from a hand-edited file: the daily time alone
    zero.cycDownloadPLUInterval = 0;

    // One row of the table: the settings, the job index, the current time and the expected next
    // run.
    struct Case {
        const ScheduleSettings *s;
        int job;
        QDateTime now, next;
    };
    const Case cases[] = {
        {&price, JobUpdatePrice, at(14, 17, 0), at(14, 18, 30)},
        {&price, JobUpdatePrice, at(14, 19, 0), at(15, 18, 30)},
        {&price, JobUpdatePrice, at(14, 18, 30), at(14, 18, 30)},   // not later: still today
        {&download, JobDownloadPlu, at(14, 13, 10), at(14, 14, 0)},
        {&download, JobDownloadPlu, at(14, 22, 30), at(15, 6, 0)},
        {&download, JobDownloadPlu, at(14, 5, 0), at(14, 6, 0)},
        {&download, JobDownloadPlu, at(14, 14, 0), at(14, 18, 0)},   // on a cycle point: the next one
        {&update, JobUpdatePlu, at(14, 10, 1), at(14, 10, 1, 30)},
        {&update, JobUpdatePlu, at(14, 10, 1, 30), at(14, 10, 3)},
        {&update, JobUpdatePlu, at(14, 23, 59, 50), at(15, 10, 0)},
        {&account, JobUpdatePluAndUpload, at(14, 8, 10), at(14, 9, 0)},
        {&zero, JobDownloadPlu, at(14, 7, 0), at(15, 6, 0)},
        {&zero, JobDownloadPlu, at(14, 5, 0), at(14, 6, 0)},
    };
    // On a failure the message names the job index and the current time in ISO form.
    for (const Case &c : cases)
        EXPECT_EQ(ComputeNextRunTime(*c.s, c.job, c.now), c.next)
            << c.job << " at " << c.now.toString(Qt::ISODate).toStdString();
}

// Hour 25 becomes 23, minute 61 becomes 59 and seconds of -5 become 0. That leaves a cycle of 0
// minutes and 0 seconds, which is the fourth problem. The hour problem comes first in the list and
// the zero cycle last.
TEST(ScheduleTimes, HandEditedValuesAreBroughtIntoRangeAndNamed)
{
    ScheduleSettings s;
    s.useDailyUpdatePLU = s.useCycUpdatePLU = true;
    s.updateHour = 25;
    s.updateMinute = 61;
    s.cycUpdatePLUInterval = 0;
    s.cycUpdatePLUSecs = -5;
    QStringList problems;
    const ScheduleSettings n = normalisedSchedule(s, &problems);
    EXPECT_EQ(n.updateHour, 23);
    EXPECT_EQ(n.updateMinute, 59);
    EXPECT_EQ(n.cycUpdatePLUSecs, 0);
    ASSERT_EQ(problems.size(), 4) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("UpdateHour=25")));
    // With the cycle at zero only the clamped daily time counts, so from 12:00 the next run is
    // 23:59 the same day.
    EXPECT_TRUE(problems[3].contains(QStringLiteral("Update PLU repeats every 0 seconds; it runs once a day at 23:59")));
    EXPECT_EQ(ComputeNextRunTime(n, JobUpdatePlu, at(14, 12, 0)), at(14, 23, 59));

    // Default settings are already in range and give no problem text.
    QStringList none;
    normalisedSchedule(ScheduleSettings(), &none);
    EXPECT_TRUE(none.isEmpty());
}

// The text lambda appends a space to each id, so each hint reads as the id, a space and the
// hh:mm:ss time. The next array is indexed by job: download, update PLU or watch, update price,
// combined. The title comes back only while no job is on. In every case below, the job named is
// the enabled one with the earliest time in next.
TEST(ScheduleTimes, TrayHintNamesTheFirstJob)
{
    const auto text = [](const QString &id) { return id + u' '; };
    std::array<QDateTime, kScheduleJobs> next{at(15, 6, 0), at(14, 20, 0), at(14, 18, 30), at(14, 19, 0)};
    ScheduleSettings s;
    EXPECT_EQ(scheduleHint(s, next, text, QStringLiteral("TMK5824")), QStringLiteral("TMK5824"));
    s.useDailyDownloadPLU = true;
    EXPECT_EQ(scheduleHint(s, next, text, QString()), QStringLiteral("sNextDownloadPLU 06:00:00"));
    s.useDailyUpdatePrice = s.useDailyUploadAccount = true;
    EXPECT_EQ(scheduleHint(s, next, text, QString()), QStringLiteral("sNextUpdatePrice 18:30:00"));
    s.useDailyAutoUpdatePLU = true;   // the watch shows whenever it is on, before the later jobs
    s.useDailyUpdatePrice = false;
    EXPECT_EQ(scheduleHint(s, next, text, QString()), QStringLiteral("sNextUpdatePLUAndUploadAccount 19:00:00"));
    s.useDailyUploadAccount = false;
    EXPECT_EQ(scheduleHint(s, next, text, QString()), QStringLiteral("sAutoUpdatePLU 20:00:00"));
}

namespace {

// A schedule whose clock, window and runs are the test's.
struct ScheduleRig {
    // The clock starts at 07:00 on day 14. busy stands for the transfer lock, and dialogOpen makes
    // restore report failure. changed is the answer the watch gives once.
    QDateTime now = at(14, 7, 0);
    bool busy = false, inTray = false, dialogOpen = false, changed = false;
    int restores = 0, minimizes = 0;
    QStringList runs, log, hints;
    std::unique_ptr<Schedule> schedule;

    // Every Env hook is answered from the rig's fields, so each tick is driven only by what the
    // test sets.
    explicit ScheduleRig(const ScheduleSettings &s)
    {
        Schedule::Env e;
        e.clock = [this] { return now; };
        e.text = [](const QString &id) { return id; };
        e.title = QStringLiteral("TMK5824");
        e.busy = [this] { return busy; };
        e.inTray = [this] { return inTray; };
        // restore is counted on every call and succeeds only while no dialog is open.
        e.restore = [this] {
            ++restores;
            return !dialogOpen;
        };
        e.minimize = [this] { ++minimizes; };
        e.log = [this](const QString &l) { log << l; };
        e.hint = [this](const QString &h) { hints << h; };
        // Each run is recorded as the job index, with a trailing "w" when the watch started it.
        e.run = [this](int job, bool fromWatch) {
            // The next time is renewed before the run starts: a failing run is not repeated at once.
            EXPECT_GT(schedule->nextTime(job), now);
            runs << QStringLiteral("%1%2").arg(job).arg(fromWatch ? QStringLiteral("w") : QString());
        };
        e.watchedFile = [] { return QStringLiteral("shop.TXU"); };
        // std::exchange returns the flag and clears it, so one change reports true to exactly one
        // look.
        e.updateFileChanged = [this](const QString &) { return std::exchange(changed, false); };
        schedule = std::make_unique<Schedule>(e);
        schedule->setSettings(s);
    }
};

} // namespace

// Download is due at 08:00 and update price at 08:30. The ticks check the busy lock, a single run
// per due time, and the open dialog, which blocks update price.
TEST(ScheduleTick, DueJobsRunOnceAndWaitBehindARunOrADialog)
{
    ScheduleSettings s;
    s.useDailyDownloadPLU = true;
    s.downloadHour = 8;
    s.useDailyUpdatePrice = true;
    s.updatePriceHour = 8;
    s.updatePriceMinute = 30;
    ScheduleRig r(s);
    EXPECT_EQ(r.schedule->nextTime(JobDownloadPlu), at(14, 8, 0));
    EXPECT_EQ(r.hints.last(), QStringLiteral("sNextDownloadPLU08:00:00"));

    r.schedule->tick();   // 07:00: nothing due
    EXPECT_TRUE(r.runs.isEmpty());
    r.now = at(14, 8, 0, 1);
    r.busy = true;        // a queued scale's run goes on: the job waits
    r.schedule->tick();
    EXPECT_TRUE(r.runs.isEmpty());
    // While the lock is held the next time stays at 08:00, so the job still counts as due on the
    // next free tick.
    EXPECT_EQ(r.schedule->nextTime(JobDownloadPlu), at(14, 8, 0));
    r.busy = false;
    r.schedule->tick();
    EXPECT_EQ(r.runs, QStringList{"0"});
    EXPECT_EQ(r.log, QStringList{"sScheduleDownloadPLU"});
    // After the run the time moves to 08:00 the next day, so the repeated tick at 08:00:01 runs
    // nothing.
    EXPECT_EQ(r.schedule->nextTime(JobDownloadPlu), at(15, 8, 0));
    r.schedule->tick();
    EXPECT_EQ(r.runs.size(), 1);

    // Update price finds a dialog open: it waits with its time unchanged; Download PLU would not.
    r.now = at(14, 8, 31);
    r.dialogOpen = true;
    // At 08:31 update price is due, but restore fails on the open dialog. The run count stays at 1
    // and the 08:30 time is kept.
    r.schedule->tick();
    EXPECT_EQ(r.runs.size(), 1);
    EXPECT_EQ(r.schedule->nextTime(JobUpdatePrice), at(14, 8, 30));
    r.dialogOpen = false;
    r.inTray = true;      // from the tray: restored for the run, back into the tray after it
    const int restores = r.restores;
    // From the tray, the window is restored once for the run and minimised once after it.
    r.schedule->tick();
    EXPECT_EQ(r.runs, (QStringList{"0", "2"}));
    EXPECT_EQ(r.log.last(), QStringLiteral("sScheduleUpdatePrice"));
    EXPECT_EQ(r.restores, restores + 1);
    EXPECT_EQ(r.minimizes, 1);
}

// Only the watch is on. A tick runs Update PLU, marked as from the watch, only when
// updateFileChanged reports a change.
TEST(ScheduleTick, TheWatchStartsUpdatePluWithTheChangedLines)
{
    ScheduleSettings s;
    s.useDailyAutoUpdatePLU = true;
    ScheduleRig r(s);
    r.schedule->tick();
    EXPECT_TRUE(r.runs.isEmpty());
    r.changed = true;
    r.schedule->tick();
    EXPECT_EQ(r.runs, QStringList{"1w"});
    EXPECT_EQ(r.log, QStringList{"sScheduleUpdatePLU"});
    // The watch is not looked at while a run holds the lock: the change stays for a later tick.
    r.changed = true;
    // With the lock held the watch is not asked at all, so changed is still true after the tick.
    r.busy = true;
    r.schedule->tick();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.runs.size(), 1);
}

// The import columns are code, name and unit price in fields 1 to 3. autowri.txm receives the
// lines to send, and autoplusv.txu keeps the copy the next look compares against.
TEST(UpdateFileWatch, NewChangedAndUntouchedFiles)
{
    testsupport::TempFolder dir;
    QStringList notes;
    int asked = 0;
    bool confirm = false;
    UpdateFileWatch::Env e;
    e.workDir = dir.path();
    e.importSettings = [&dir] {
        tmk::PluImportSettings s;
        s.columns[size_t(tmk::ImportField::LfCode)] = {true, 1, 0};
        s.columns[size_t(tmk::ImportField::PluName)] = {true, 2, 0};
        s.columns[size_t(tmk::ImportField::UnitPrice)] = {true, 3, 0};
        s.div1000 = false;
        s.workFolder = dir.path();
        return s;
    };
    e.confirmImport = [&](const QString &, const QString &) {
        ++asked;
        return confirm;
    };
    e.note = [&notes](const QString &n) { notes << n; };
    UpdateFileWatch watch(e);
    const QString changes = dir.file(QStringLiteral("autowri.txm"));

    // A missing file and an empty name both report no change and write nothing.
    EXPECT_FALSE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));   // no file: quiet
    EXPECT_FALSE(watch.CheckUpdateFileChange(QString()));
    const QByteArray first = "1\tA\t1\r\n2\tB\t2\r\n";
    dir.write(QStringLiteral("shop.TXU"), first);
    // On first sight the whole file counts as changed: both autowri.txm and the compare copy equal
    // it.
    ASSERT_TRUE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));   // new: the whole file
    EXPECT_EQ(dir.read(QStringLiteral("autowri.txm")), first);
    EXPECT_EQ(dir.read(QStringLiteral("autoplusv.txu")), first);
    EXPECT_FALSE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));   // untouched

    dir.write(QStringLiteral("shop.TXU"), "1\tA\t1\r\n2\tB\t3\r\n4\tD\t4\r\n");
    QFile f(dir.file(QStringLiteral("shop.TXU")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    ASSERT_TRUE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));
    // Only the changed and the new line are sent, in file order.
    EXPECT_EQ(tmk::files::decodeLines(dir.read(QStringLiteral("autowri.txm"))), (QStringList{"2\tB\t3", "4\tD\t4"}));
    EXPECT_FALSE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));

    // Touched without a changed line: no run, and no stale changes left to send.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_FALSE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));
    EXPECT_FALSE(QFile::exists(changes));
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
    // No confirmImport call is made for any of these tab-separated sheets.
    EXPECT_EQ(asked, 0);
}

// An update file past the bound of a sheet (300 MB) is neither copied nor compared: the watch
// says so once, however often it looks, and takes the file again once it is a real sheet.
TEST(UpdateFileWatch, AFilePastTheSheetBoundIsNotCopiedAndToldOnce)
{
    // The file is grown to 300 MB with resize, without writing any data.
    testsupport::TempFolder dir;
    QStringList notes;
    UpdateFileWatch::Env e;
    e.workDir = dir.path();
    e.note = [&notes](const QString &n) { notes << n; };
    UpdateFileWatch watch(e);
    {
        QFile big(dir.file(QStringLiteral("shop.TXU")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(300ll * 1024 * 1024));
    }
    // Three looks give three false answers but only one note. The note names the file's size and
    // the 32 MB limit of a sheet.
    for (int look = 0; look < 3; ++look)
        EXPECT_FALSE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));
    ASSERT_EQ(notes.size(), 1) << notes.join(u'\n').toStdString();
    EXPECT_TRUE(notes[0].contains(QStringLiteral("shop.TXU is 300 MB; a PLU sheet holds at most 32 MB"))) << notes[0].toStdString();
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("autoplusv.txu"))));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("autowri.txm"))));

    // Once the file is small again it is taken as new, and no second note is added.
    const QByteArray sheet = "1\tA\t1\r\n";
    dir.write(QStringLiteral("shop.TXU"), sheet);
    EXPECT_TRUE(watch.CheckUpdateFileChange(QStringLiteral("shop.TXU")));
    EXPECT_EQ(dir.read(QStringLiteral("autowri.txm")), sheet);
    EXPECT_EQ(notes.size(), 1);
}

// A comma-separated list is read through the import columns. A line whose code field is not a
// number fails the whole file, and the note names that line.
TEST(UpdateFileWatch, ForeignFilesGoThroughTheImport)
{
    testsupport::TempFolder dir;
    QStringList notes;
    UpdateFileWatch::Env e;
    e.workDir = dir.path();
    e.importSettings = [&dir] {
        tmk::PluImportSettings s;
        s.columns[size_t(tmk::ImportField::LfCode)] = {true, 1, 0};
        s.columns[size_t(tmk::ImportField::PluName)] = {true, 2, 0};
        s.columns[size_t(tmk::ImportField::UnitPrice)] = {true, 3, 0};
        s.workFolder = dir.path();
        return s;
    };
    e.note = [&notes](const QString &n) { notes << n; };
    UpdateFileWatch watch(e);
    // A stale autowri.txm of an earlier file must never go out for a file that failed.
    dir.write(QStringLiteral("autowri.txm"), "old");
    dir.write(QStringLiteral("list.csv"), "101,Apples,1.5\r\nword,Pears,2\r\n");
    EXPECT_FALSE(watch.CheckUpdateFileChange(QStringLiteral("list.csv")));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("autowri.txm"))));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains(QStringLiteral("line 2")));

    // Removing the compare copy makes the next look treat the file as new, so its single line is
    // sent.
    QFile::remove(dir.file(QStringLiteral("autoplusv.txu")));
    dir.write(QStringLiteral("list.csv"), "101,Apples,1.5\r\n");
    ASSERT_TRUE(watch.CheckUpdateFileChange(QStringLiteral("list.csv")));
    EXPECT_EQ(tmk::files::decodeLines(dir.read(QStringLiteral("autowri.txm"))).size(), 1);
}

// --- the task queue -----------------------------------------------------------------------------

namespace {

// Each recorded transfer checks that the scale is marked Busy while it runs, then logs the task
// kind and the scale id. busy stands for the transfer lock, and timerOn follows the queue's timer
// switch.
struct QueueRig {
    tmk::TMachineList machines;
    QStringList runs, notes;
    bool busy = false, timerOn = false;
    std::unique_ptr<TaskQueue> queue;

    // Passing false leaves downloadHotkey unset, for the missing-handler case.
    QueueRig(bool withHotkey = true)
    {
        QueueTransfers t;
        const auto record = [this](const char *what) {
            return [this, what](tmk::TCorvexMachine *m) {
                EXPECT_TRUE(m->Busy);
                runs << QLatin1String(what) + u':' + QString::fromLatin1(m->id());
            };
        };
        t.downloadPlu = record("plu");
        t.updatePlu = record("update");
        if (withHotkey)
            t.downloadHotkey = record("hotkey");
        t.busy = [this] { return busy; };
        t.timer = [this](bool on) { timerOn = on; };
        t.note = [this](const QString &n) { notes << n; };
        queue = std::make_unique<TaskQueue>(machines, t);
    }
    // Column 5 holds the address, which is built from the id. Only the listed tasks are enabled.
    tmk::TCorvexMachine *add(const char *id, std::initializer_list<int> tasks)
    {
        std::array<tmk::AnsiString, 11> cols;
        cols[5] = "127.0.0." + tmk::AnsiString(id);
        machines.AddOrUpdate(id, cols);
        tmk::TCorvexMachine *m = machines.FindById(id);
        for (int t : tasks)
            m->tasks[size_t(t)].Enabled = 1;
        return m;
    }
};

} // namespace

// A queued twice counts once, so the size is 3. c has no transfer task and yields no run when its
// turn comes.
TEST(TaskQueue, ServesEachScaleOnceWithItsEnabledTransfers)
{
    using M = tmk::TCorvexMachine;
    QueueRig r;
    M *a = r.add("1", {M::TaskPlu, M::TaskPluUpdate});
    M *b = r.add("2", {M::TaskLabelD0, M::TaskHotkey});   // a label task due, only the hotkey task on
    M *c = r.add("3", {M::TaskLabelD1});                  // no transfer task: dropped at once
    r.queue->QueueMachineTask(a);
    r.queue->QueueMachineTask(a);   // queued once
    r.queue->QueueMachineTask(b);
    r.queue->QueueMachineTask(c);
    EXPECT_EQ(r.queue->size(), 3);
    EXPECT_TRUE(r.timerOn);

    // One call serves one scale with all its enabled transfers, PLU before update. After that Busy
    // is clear again.
    r.queue->RunQueuedTask();
    EXPECT_EQ(r.runs, (QStringList{"plu:1", "update:1"}));
    EXPECT_FALSE(a->Busy);
    r.queue->RunQueuedTask();
    EXPECT_EQ(r.runs.last(), QStringLiteral("hotkey:2"));
    r.queue->RunQueuedTask();
    EXPECT_EQ(r.runs.size(), 3);
    EXPECT_EQ(r.queue->size(), 0);
    // A call on an empty queue switches the timer off.
    r.queue->RunQueuedTask();
    EXPECT_FALSE(r.timerOn);   // empty: the timer stops
}

TEST(TaskQueue, ADueScaleWaitsWhileAnotherRunHoldsTheLock)
{
    using M = tmk::TCorvexMachine;
    QueueRig r;
    M *a = r.add("1", {M::TaskPlu, M::TaskPluUpdate});
    r.queue->QueueMachineTask(a);
    r.busy = true;
    // While the lock is held the scale stays queued and is not marked Busy.
    r.queue->RunQueuedTask();
    EXPECT_TRUE(r.runs.isEmpty());
    EXPECT_EQ(r.queue->size(), 1);
    EXPECT_FALSE(a->Busy);

    // A run for the scale itself is going (its tick came during the run): nothing happens.
    r.busy = false;
    // A scale already Busy is left queued with nothing run, and the queue size does not change.
    a->Busy = true;
    r.queue->RunQueuedTask();
    EXPECT_TRUE(r.runs.isEmpty());
    a->Busy = false;

    // The lock is taken between the two transfers: the second one waits and comes later alone.
    r.queue->transfers().downloadPlu = [&r](M *m) {
        r.runs << QStringLiteral("plu:") + QString::fromLatin1(m->id());
        r.busy = true;
    };
    r.queue->RunQueuedTask();
    EXPECT_EQ(r.runs, QStringList{"plu:1"});
    EXPECT_EQ(r.queue->size(), 1);
    r.busy = false;
    r.queue->RunQueuedTask();
    EXPECT_EQ(r.runs, (QStringList{"plu:1", "update:1"}));
    EXPECT_EQ(r.queue->size(), 0);
}

TEST(TaskQueue, MissingHotkeyRunAndVanishedScales)
{
    using M = tmk::TCorvexMachine;
    // Without a hotkey handler the hotkey task gives a note naming its scale. That scale leaves
    // the queue, and b remains.
    QueueRig r(false);
    M *a = r.add("1", {M::TaskHotkey});
    M *b = r.add("2", {M::TaskPlu});
    r.queue->QueueMachineTask(a);
    r.queue->QueueMachineTask(b);
    r.queue->RunQueuedTask();
    ASSERT_EQ(r.notes.size(), 1);
    EXPECT_TRUE(r.notes.first().contains(QStringLiteral("hotkey task of scale 1")));
    EXPECT_EQ(r.queue->size(), 1);
    // After Clear the queued scale can no longer be found, so it is dropped without any run.
    r.machines.Clear();   // another link file: the queued scale is gone
    r.queue->RunQueuedTask();
    EXPECT_EQ(r.queue->size(), 0);
    EXPECT_TRUE(r.runs.isEmpty());
}

// Each id must have a translation in both shipped language files, meaning LangStr returns
// something other than the id.
TEST(ScheduleTexts, ShippedLanguageFilesAndOlderOnes)
{
    const char *ids[] = {"sNextDownloadPLU", "sNextUpdatePLU", "sAutoUpdatePLU", "sNextUpdatePrice",
                         "sNextUpdatePLUAndUploadAccount", "sScheduleDownloadPLU", "sScheduleUpdatePLU",
                         "sScheduleUpdatePrice", "sScheduleUpdatePLUAndUploadAccount", "sUpdateProgram",
                         "sLastUpdate", "sProgramInfo"};
    for (const char *name : {"tmk5824_en.lng", "tmk5824_cn.lng"}) {
        const tmk::LanguageFile lang(testsupport::sourceDir() + QStringLiteral("/scale_link/lang/") + QLatin1String(name));
        for (const char *id : ids)
            EXPECT_NE(lang.LangStr(QLatin1String(id)), QLatin1String(id)) << name << " " << id;
    }
    // defaultScheduleText gives the built-in English text for a known id and returns an unknown id
    // unchanged.
    EXPECT_EQ(defaultScheduleText(QStringLiteral("sScheduleUpdatePrice")), QStringLiteral("Scheduled update price"));
    EXPECT_EQ(defaultScheduleText(QStringLiteral("other")), QStringLiteral("other"));
}
