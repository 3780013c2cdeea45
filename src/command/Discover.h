#pragma once

#include <chrono>

// `quorvel --discover`: looks round, through the copy that already runs here if there
// is one, prints who answered, and returns the exit status: 0 when another machine
// answered, 1 when none did, 2 when it could not look round.
int RunDiscover(std::chrono::milliseconds wait, bool json);
