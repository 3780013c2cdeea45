#pragma once

#include <chrono>

// Sleeps until `deadline`, or until standard output is closed by its reader (a pipe
// whose reader went, a terminal hung up). False in that case: nobody reads what would
// be written. Where the system cannot tell, it only sleeps.
bool OutputReadUntil(std::chrono::steady_clock::time_point deadline);
