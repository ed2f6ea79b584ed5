#pragma once
// Where a program runs: its program folder (settings, language files, download images, DB)
// and how it ends on a termination signal. Every component gets its folders passed in; only
// main() asks here.
#include <QString>
#include <functional>

namespace tmk {

// The folder of the running program, or the folder named by SCALESUITE_PROGRAM_DIR when set
// (a test or a second installation points a program at its own folder that way).
QString programFolder();

// Gives the process a private runtime folder (XDG_RUNTIME_DIR) where the session has none (a
// start from cron, su or a bare X server): <temp>/runtime-<uid>, made with mode 0700. Called
// first in main(), before any Qt object, so that Qt finds one and prints no warning. A variable
// already set, or a folder of that name that is not this user's private folder, is left alone.
void ensureRuntimeFolder();

// Keeps memory the program frees for its next use instead of giving it back to the system. The
// programs build and free sheets, lists and images of megabytes on every run; memory taken anew
// from the system costs a page fault for every page on first touch, which on some virtual
// machines costs more than the work done in it. Called once at start; later calls do nothing.
void keepFreedMemoryForReuse();

// Gives back to the system the memory the heaps keep free (every thread's heap, pages in the
// middle of a heap too). A run keeps what it frees for its own later steps; at its end what it
// kept goes back, so a program that runs all day holds what it uses and not the most any run
// ever took. Also where keepFreedMemoryForReuse() was never called.
void giveBackFreedMemory();

// Calls `handler` on the event loop when the process gets SIGTERM, SIGINT or SIGHUP. Whatever
// the program is doing, it ends at the latest kTerminationGraceMs after the first request (exit
// code 143 when it had not ended by its own way by then), so a termination is never lost on a
// box shown before the event loop runs or on a wait outside the event loop.
inline constexpr int kTerminationGraceMs = 2000;
void onTerminationSignal(std::function<void()> handler);
// Whether a termination request came: a start-up that ran its own boxes checks it before it
// enters the event loop.
bool terminationRequested();

// Holds the lock file <folder>/<name>.lock while the object lives, so that a second copy of a
// program started on the same program folder can tell that the first still runs. The system
// lets the lock go with the process, however it ends, so a crash leaves no stale lock.
class InstanceLock {
public:
    enum Result { Acquired, HeldElsewhere, Unavailable };
    InstanceLock(const QString &folder, const QString &name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    Result result() const { return m_result; }
    QString fileName() const { return m_fileName; }
    QString error() const { return m_error; } // the file and why it could not be used (Unavailable)

private:
    int m_fd = -1;
    Result m_result = Unavailable;
    QString m_fileName;
    QString m_error;
};

} // namespace tmk
