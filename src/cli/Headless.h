#pragma once

#include "CommandLine.h"

// The program without a window: the same session, its log on standard output, until
// SIGINT or SIGTERM. Returns the exit status: 0 when stopped, 1 when start-up failed.
int RunHeadless(const CommandLine& options);
