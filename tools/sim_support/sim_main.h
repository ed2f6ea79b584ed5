#pragma once
// Shared by the simulator programs: blocks until SIGINT, SIGTERM or SIGHUP arrives.
#include <csignal>

namespace sim {

inline sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

inline void waitForTermination()
{
    const sigset_t set = terminationSignals();
    int signal = 0;
    sigwait(&set, &signal);
}

// Call first in main(), before any thread starts, so that every thread leaves the signals to sigwait.
inline void blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace sim
