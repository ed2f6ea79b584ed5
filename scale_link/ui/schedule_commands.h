#pragma once
// The main window's unattended transfers: the schedule timer (every 6 s, off while it works)
// with the four scheduled jobs and the watch of the first row's update file, the tray hint that
// names the next job, and the task queue that serves scales whose timed task fell due (500 ms
// queue timer). A job that falls due while the program sits in the tray restores the window for
// the run and puts it back afterwards. Everything waits while another run holds the transfer
// lock.
#include "scale_link/schedule.h"
#include "scale_link/task_queue.h"
#include "scale_link/ui/download_commands.h"

#include <QObject>
#include <memory>

namespace tmk5824 {

class TCorvexForm;

class ScheduleCommands : public QObject {
public:
    explicit ScheduleCommands(TCorvexForm &form);

    Schedule &schedule() { return *m_schedule; }
    TaskQueue &queue() { return *m_queue; }
    UpdateFileWatch &watch() { return *m_watch; }
    // The clock of the schedule (tests set their own).
    void setClock(std::function<QDateTime()> clock);
    void setStarter(DownloadStarter start) { m_start = std::move(start); }
    // The Download hotkey run for one queued scale.
    void setHotkeyRun(std::function<void(tmk::TCorvexMachine *)> run);

    // The schedule timer's work: the timer off, the due jobs, the timer on again.
    void ScheduleTimerTimer();
    // After the preferences' OK: the window's schedule settings taken and all four next times
    // computed anew from now, changed or not.
    void applySettings();

private:
    void runJob(int job, bool fromWatch);

    TCorvexForm &m_form;
    DownloadStarter m_start;
    std::unique_ptr<Schedule> m_schedule;
    std::unique_ptr<UpdateFileWatch> m_watch;
    std::unique_ptr<TaskQueue> m_queue;
    ScheduleSettings m_applied;   // the settings the next times were computed from
};

// The window's schedule commands, made at the first call.
ScheduleCommands &scheduleCommands(TCorvexForm &form);

// Registers the schedule timer, the scale list's timed-task handler and the queue timer.
void installScheduleCommands(TCorvexForm &form, DownloadStarter start);

// The Download hotkey run that the queue uses for a scale whose hotkey task is on; the Download
// data commands give it when they are installed.
void setQueueHotkeyRun(TCorvexForm &form, std::function<void(tmk::TCorvexMachine *)> run);

} // namespace tmk5824
