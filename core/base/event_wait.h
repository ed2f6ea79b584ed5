#pragma once
// Waits that keep the Qt event loop running (timers, sockets and the user interface stay
// alive) and a guard that refuses a second exchange while one is running.
#include <QObject>
#include <atomic>

class QEventLoop;

namespace tmk {

// One bounded wait: wait() runs a local event loop until wake() is called or the time is up.
class EventWait {
public:
    EventWait() = default;
    EventWait(const EventWait &) = delete;
    EventWait &operator=(const EventWait &) = delete;
    // Returns true when woken before `timeoutMs` passed. A wake() that came before wait()
    // makes wait() return at once.
    bool wait(int timeoutMs);
    void wake();
    bool isWaiting() const { return m_loop != nullptr; }

private:
    QEventLoop *m_loop = nullptr;
    bool m_woken = false;
};

// Runs the event loop for `ms` milliseconds.
void delayMs(int ms);

// Waits until the object emits the signal or the time is up; true when it came.
template <typename Sender, typename Signal>
bool waitForSignal(Sender *sender, Signal signal, int timeoutMs)
{
    EventWait w;
    auto c = QObject::connect(sender, signal, [&w] { w.wake(); });
    const bool r = w.wait(timeoutMs);
    QObject::disconnect(c);
    return r;
}

// A flag that only one scope at a time can hold. Timers and commands that would start a
// nested transfer from inside a wait test it and step back.
class BusyFlag {
public:
    bool tryAcquire() { bool expected = false; return m_busy.compare_exchange_strong(expected, true); }
    void release() { m_busy.store(false); }
    bool isBusy() const { return m_busy.load(); }

private:
    std::atomic<bool> m_busy{false};
};

class BusyScope {
public:
    explicit BusyScope(BusyFlag &flag) : m_flag(flag), m_held(flag.tryAcquire()) {}
    ~BusyScope() { if (m_held) m_flag.release(); }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
    bool acquired() const { return m_held; }

private:
    BusyFlag &m_flag;
    bool m_held;
};

} // namespace tmk
