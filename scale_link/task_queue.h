#pragma once
// The task queue: scales of the link file whose timed task fell due wait here and are served
// one at a time, each with the transfers its enabled tasks ask for: Download PLU (task 2),
// Update PLU (task 3) and Download hotkey (task 4), in that order, for that scale alone. Which
// task fell due does not matter (a due label task serves the scale with the same transfers).
// A scale is queued once. A transfer that finds another run holding the transfer lock waits:
// the entry stays first in the queue with its next transfer, and a later tick goes on from there.
// The transfers come in through QueueTransfers, so the queue holds no run of its own.
#include "core/base/ansi_codec.h"

#include <QList>
#include <functional>

namespace tmk {
class TCorvexMachine;
class TMachineList;
} // namespace tmk

namespace tmk5824 {

// What the queue asks of the transfer runs. Each runs its transfer for the one scale (the run's
// origin), sets the scale's task state and returns once the run has ended.
struct QueueTransfers {
    std::function<void(tmk::TCorvexMachine *)> downloadPlu;
    std::function<void(tmk::TCorvexMachine *)> updatePlu;
    // Empty while the program has no Download hotkey run: a scale whose hotkey task is on then
    // gets a day-log line instead.
    std::function<void(tmk::TCorvexMachine *)> downloadHotkey;
    std::function<bool()> busy;                        // the transfer lock is held
    std::function<void(bool running)> timer;           // starts or stops the 500 ms queue timer
    std::function<void(const QString &)> note;         // a line for the day log
};

class TaskQueue {
public:
    TaskQueue(tmk::TMachineList &machines, QueueTransfers transfers)
        : m_machines(machines), m_transfers(std::move(transfers))
    {
    }
    QueueTransfers &transfers() { return m_transfers; }

    // The scale list's OnTask handler: queues the scale (once) and starts the queue timer.
    void QueueMachineTask(tmk::TCorvexMachine *machine);
    // The queue timer's tick: serves the first queued scale; stops the timer when the queue is
    // empty.
    void RunQueuedTask();

    int size() const { return int(m_entries.size()); }
    bool isQueued(const tmk::AnsiString &id) const;

private:
    struct Entry {
        tmk::AnsiString id;   // the scale list owns the scales; a removed scale drops out
        int step = 0;         // the next of the three transfers
    };

    tmk::TMachineList &m_machines;
    QueueTransfers m_transfers;
    QList<Entry> m_entries;
    bool m_hotkeyNoted = false;
};

} // namespace tmk5824
