/*
 * Builds and owns the window's three unattended-transfer objects: Schedule, UpdateFileWatch and
 * TaskQueue. Each gets an environment of callbacks into the window. Schedule decides which jobs
 * are due and calls runJob, which sends download jobs to the starter given later through
 * setStarter, and the combined job to the UpdatePLU2 command. The queue's per-machine callbacks
 * use the same starter. Before each tick, the schedule timer's handler takes any changed settings
 * and the current work folder. The install functions hook the window's two timers and the machine
 * list's task callback to this object, which is found again or made through scheduleCommands.
 */
#include "schedule_commands.h"

#include "core/corvex_machine.h"
#include "core/plu_import.h"
#include "core/startup.h"
#include "core/ui/import_plu_set_form.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"

#include <QApplication>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tmk5824 {

ScheduleCommands::ScheduleCommands(TCorvexForm &form) : QObject(&form), m_form(form)
{
    setObjectName(QStringLiteral("ScheduleCommands"));
    Schedule::Env e;
    e.text = [&form](const QString &id) {
        const QString text = form.LangStr(id);
        // When LangStr gives the id back, no translation exists, so the schedule's built-in text
        // is used.
        return text != id ? text : defaultScheduleText(id);
    };
    e.title = form.baseCaption();
    e.busy = [&form] { return form.transfers().isBusy(); };
    // Hidden by the transfer status window is not in the tray: the job leaves it as it was.
    e.inTray = [&form] {
        return (!form.isVisible() && !form.statusForm().isVisible()) || form.isMinimized();
    };
    e.restore = [&form] {
        form.restoreFromTray();
        // Pending events are processed so the restored window is in place before the check for a
        // modal dialog.
        QCoreApplication::processEvents();
        // A dialog of the user's is open: the job must not run under it.
        QWidget *modal = QApplication::activeModalWidget();
        // The job may run only when no modal dialog is open or the modal widget is the window
        // itself.
        return !modal || modal == &form;
    };
    e.minimize = [&form] { form.hideToTray(); };
    e.log = [&form](const QString &line) { form.AppendLogLine(line); };
    e.status = [&form](const QString &text) { form.statusBar()->showMessage(text); };
    e.hint = [&form](const QString &hint) {
        if (auto *tray = form.findChild<QSystemTrayIcon *>())
            tray->setToolTip(hint);
    };
    e.run = [this](int job, bool fromWatch) { runJob(job, fromWatch); };
    // The watched file is the update-file cell of the first grid row, read each time it is asked
    // for.
    e.watchedFile = [&form] { return form.scaleGrid().text(1, ScaleGrid::UpdateFile); };
    // m_watch is created only below; the lambda reads it when it is called, not when it is made.
    e.updateFileChanged = [this](const QString &name) { return m_watch->CheckUpdateFileChange(name); };
    e.workDir = form.workDir();
    m_schedule = std::make_unique<Schedule>(e);

    UpdateFileWatch::Env w;
    w.workDir = form.workDir();
    w.importSettings = [&form] {
        return tmk::importSettingsFrom(form.startup().config(), form.startup().values().decimalPosition, form.workDir());
    };
    w.language = &form.startup().language();
    w.confirmImport = [&form](const QString &path, const QString &why) {
        form.statusBar()->showMessage(why);
        // The import counts as confirmed only when the import dialog ends with Saved.
        return form.hooks().importPluText(path) == tmk::TFrmImportPluSet::Saved;
    };
    w.note = [&form](const QString &line) { form.AppendLogLine(line); };
    m_watch = std::make_unique<UpdateFileWatch>(w);

    QueueTransfers q;
    q.downloadPlu = [this](tmk::TCorvexMachine *m) {
        // The queue's requests do nothing until setStarter has given a starter.
        if (m_start)
            m_start(DownloadRuns::DownloadPlu, m, false);
    };
    q.updatePlu = [this](tmk::TCorvexMachine *m) {
        if (m_start)
            m_start(DownloadRuns::UpdatePlu, m, false);
    };
    q.busy = [&form] { return form.transfers().isBusy(); };
    q.timer = [&form](bool running) {
        // The queue timer is looked up by name on each call; when there is none, the request is
        // ignored.
        if (QTimer *t = form.timer(QStringLiteral("TaskQueueTimer")))
            running ? t->start() : t->stop();
    };
    q.note = [&form](const QString &line) { form.AppendLogLine(line); };
    m_queue = std::make_unique<TaskQueue>(form.machineList(), q);

    // Remembered so ScheduleTimerTimer can tell when the preferences have changed the settings.
    m_applied = form.settings().schedule;
    m_schedule->setSettings(m_applied);
}

void ScheduleCommands::setClock(std::function<QDateTime()> clock)
{
    m_schedule->env().clock = std::move(clock);
    // The settings are applied again so the next times are computed with the new clock.
    m_schedule->setSettings(m_form.settings().schedule);
}

void ScheduleCommands::setHotkeyRun(std::function<void(tmk::TCorvexMachine *)> run)
{
    m_queue->transfers().downloadHotkey = std::move(run);
}

void ScheduleCommands::runJob(int job, bool fromWatch)
{
    // Only JobUpdatePlu passes on whether the run came from the file watch; unknown job numbers do
    // nothing.
    switch (job) {
    case JobDownloadPlu:
        if (m_start)
            m_start(DownloadRuns::DownloadPlu, nullptr, false);
        break;
    case JobUpdatePlu:
        if (m_start)
            m_start(DownloadRuns::UpdatePlu, nullptr, fromWatch);
        break;
    case JobUpdatePrice:
        if (m_start)
            m_start(DownloadRuns::UpdatePrice, nullptr, false);
        break;
    case JobUpdatePluAndUpload:
        // The combined job goes through the command table, exactly like the menu command.
        m_form.runCommand(QStringLiteral("UpdatePLU2"));
        break;
    default:
        break;
    }
}

void ScheduleCommands::applySettings()
{
    m_applied = m_form.settings().schedule;
    m_schedule->setSettings(m_applied);
}

void ScheduleCommands::ScheduleTimerTimer()
{
    QTimer *timer = m_form.timer(QStringLiteral("ScheduleTimer"));
    // The timer stays stopped while tick runs a job, and is restarted only if it was running
    // before, so no second tick can start in between.
    const bool wasActive = timer && timer->isActive();
    if (timer)
        timer->stop();
    // The preferences changed the schedule (or the work folder): the next times anew.
    if (!(m_form.settings().schedule == m_applied)) {
        m_applied = m_form.settings().schedule;
        m_schedule->setSettings(m_applied);
    }
    // The work folder can change in the preferences, so both objects get it again before every
    // tick.
    m_schedule->env().workDir = m_form.workDir();
    m_watch->env().workDir = m_form.workDir();
    m_schedule->tick();
    if (timer && wasActive)
        timer->start();
}

ScheduleCommands &scheduleCommands(TCorvexForm &form)
{
    // At most one ScheduleCommands is made per window: a later call finds it among the window's
    // children.
    for (QObject *child : form.children())
        if (auto *c = dynamic_cast<ScheduleCommands *>(child))
            return *c;
    // Parented to the window, so the references captured below stay valid for the window's
    // lifetime.
    return *new ScheduleCommands(form);
}

void installScheduleCommands(TCorvexForm &form, DownloadStarter start)
{
    ScheduleCommands &c = scheduleCommands(form);
    c.setStarter(std::move(start));
    form.setTimerHandler(QStringLiteral("ScheduleTimer"), [&c] { c.ScheduleTimerTimer(); });
    // When a scale's timed task falls due, the machine list queues it; the queue timer then runs
    // queued tasks one per tick.
    form.machineList().OnTask = [&c](tmk::TCorvexMachine *m) { c.queue().QueueMachineTask(m); };
    form.setTimerHandler(QStringLiteral("TaskQueueTimer"), [&c] { c.queue().RunQueuedTask(); });
}

void setQueueHotkeyRun(TCorvexForm &form, std::function<void(tmk::TCorvexMachine *)> run)
{
    scheduleCommands(form).setHotkeyRun(std::move(run));
}

} // namespace tmk5824
