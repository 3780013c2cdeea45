#include "console/StopSignal.h"

#include <csignal>
#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace {
sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// What BlockStopSignals found, for UnblockStopSignals to put back. Constant-initialized:
// it is set before the program's own start-up runs.
struct Held {
    sigset_t mask;
    void (*pipe)(int);
};
std::optional<Held> HeldFrom;
} // namespace

void BlockStopSignals()
{
    const sigset_t set = StopSignals();
    Held before{};
    pthread_sigmask(SIG_BLOCK, &set, &before.mask);
    before.pipe = std::signal(SIGPIPE, SIG_IGN);
    if (!HeldFrom)
        HeldFrom = before;
}

void UnblockStopSignals()
{
    if (!HeldFrom)
        return;
    pthread_sigmask(SIG_SETMASK, &HeldFrom->mask, nullptr);
    std::signal(SIGPIPE, HeldFrom->pipe);
    HeldFrom.reset();
}

void WaitForStopSignal()
{
    const sigset_t set = StopSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
}

void WakeStopSignalWait()
{
    ::kill(::getpid(), SIGTERM);
}
