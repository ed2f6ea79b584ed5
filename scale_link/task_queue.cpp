#include "task_queue.h"

#include "core/corvex_machine.h"

namespace tmk5824 {

bool TaskQueue::isQueued(const tmk::AnsiString &id) const
{
    for (const Entry &e : m_entries)
        if (e.id == id)
            return true;
    return false;
}

void TaskQueue::QueueMachineTask(tmk::TCorvexMachine *machine)
{
    if (!machine)
        return;
    // Once: a second entry of a scale would wait behind the first with a Busy flag left over.
    if (!isQueued(machine->id()))
        m_entries.append({machine->id(), 0});
    if (m_transfers.timer)
        m_transfers.timer(true);
}

void TaskQueue::RunQueuedTask()
{
    while (!m_entries.isEmpty()) {
        tmk::TCorvexMachine *m = m_machines.FindById(m_entries.first().id);
        if (!m) {   // the scale left the list (another link file was opened)
            m_entries.removeFirst();
            continue;
        }
        // A run for it is going (the runs process messages, so this tick comes during them).
        if (m->Busy)
            return;
        static constexpr int kTasks[] = {tmk::TCorvexMachine::TaskPlu, tmk::TCorvexMachine::TaskPluUpdate,
                                         tmk::TCorvexMachine::TaskHotkey};
        const std::function<void(tmk::TCorvexMachine *)> runs[] = {m_transfers.downloadPlu, m_transfers.updatePlu,
                                                                   m_transfers.downloadHotkey};
        m->Busy = true;
        for (int step = m_entries.first().step; step < 3; step = ++m_entries.first().step) {
            if (m->tasks[size_t(kTasks[step])].Enabled != 1)
                continue;
            if (!runs[step]) {
                if (!m_hotkeyNoted && m_transfers.note)
                    m_transfers.note(QStringLiteral("The hotkey task of scale %1 is not served: this build has no "
                                                    "Download hotkey run.")
                                         .arg(QString::fromLatin1(m->id())));
                m_hotkeyNoted = true;
                continue;
            }
            // Another run holds the lock: this scale stays first and goes on from here later.
            if (m_transfers.busy && m_transfers.busy()) {
                m->Busy = false;
                return;
            }
            runs[step](m);
            // The run processed messages: the list may have changed under it.
            if (m_entries.isEmpty() || m_machines.FindById(m_entries.first().id) != m)
                return;
        }
        m->Busy = false;
        m_entries.removeFirst();
        return;   // one scale a tick
    }
    if (m_transfers.timer)
        m_transfers.timer(false);
}

} // namespace tmk5824
