/*
 * Turns a stop request from the system into something one thread can wait for: a manual-reset
 * event set by a console handler on Windows, a blocked signal set taken with sigwait elsewhere.
 */
#include "headless/StopSignal.h"

#ifdef _WIN32
#include <windows.h>

namespace {
HANDLE StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI OnConsoleEvent(DWORD)
{
    SetEvent(StopEvent);
    return TRUE;
}
} // namespace

void BlockStopSignals()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WaitForStopSignal()
{
    WaitForSingleObject(StopEvent, INFINITE);
}

#else
#include <csignal>
#include <pthread.h>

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
} // namespace

void BlockStopSignals()
{
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a closed pipe then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void WaitForStopSignal()
{
    const sigset_t set = StopSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
}
#endif
