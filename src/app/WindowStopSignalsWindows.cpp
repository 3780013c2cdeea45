/*
 * Installs nothing here, so no stop signal is ever reported.
 */
#include "app/WindowStopSignals.h"

void CloseOnStopSignals()
{
}

bool StopSignalCame()
{
    return false;
}
