#pragma once

#include <cstddef>

// The program without a window: the same session, its log on standard output within
// `logBudgetBytes` of unwritten lines, until SIGINT, SIGTERM or SIGHUP. Returns the exit
// status: 0 when stopped, 1 when start-up failed.
int RunHeadless(std::size_t logBudgetBytes);
