/*
 * Runs a local event loop until wake() exits it with 0 or a single-shot timer exits it with 1, so
 * the exit code tells a wake from a timeout.
 */
#include "event_wait.h"

#include <QEventLoop>
#include <QTimer>

namespace tmk {

bool EventWait::wait(int timeoutMs)
{
    if (m_woken) {
        m_woken = false;
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    m_loop = &loop;
    // A negative timeout is clamped to zero, so the wait times out at the first pass of the loop.
    timer.start(std::max(0, timeoutMs));
    const int r = loop.exec(QEventLoop::AllEvents);
    m_loop = nullptr;
    const bool woken = r == 0 && m_woken;
    m_woken = false;
    return woken;
}

void EventWait::wake()
{
    m_woken = true;
    if (m_loop)
        m_loop->exit(0);
}

void delayMs(int ms)
{
    EventWait w;
    w.wait(ms);
}

} // namespace tmk
