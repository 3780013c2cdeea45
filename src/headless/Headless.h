#pragma once

#include "session/CopySettings.h"

#include <cstddef>

// The program without a window: the same session, its log on standard output within
// `logBudgetBytes` of unwritten lines, until SIGINT, SIGTERM or SIGHUP. Returns the exit
// status: 0 when stopped, 1 when start-up failed. A terminal may ask it to look round
// through its channel: its own user's, or with `openChannel` every local user's.
int RunHeadless(std::size_t logBudgetBytes, bool openChannel = false, CopySettings settings = {});
