#include "console/StopSignal.h"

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

void UnblockStopSignals()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

void WaitForStopSignal()
{
    WaitForSingleObject(StopEvent, INFINITE);
}

void WakeStopSignalWait()
{
    SetEvent(StopEvent);
}
