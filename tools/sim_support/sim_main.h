#pragma once
// Shared by the simulator programs: blocks until SIGINT, SIGTERM or SIGHUP arrives.
#include <csignal>

namespace sim {

inline void waitForTermination()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    int signal = 0;
    sigwait(&set, &signal);
}

// Call first in main(), before any thread starts, so that every thread leaves the signals to sigwait.
inline void blockTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace sim
