#pragma once

#include "command/CommandLine.h"

#include <chrono>
#include <vector>

// `quorvel --discover`: looks round once (LookRound.h), prints who answered, and returns
// the exit status: 0 when another machine answered, 1 when none did, 2 when it could
// not look round. `ask`: see LookRoundDescribed. Wants an application object
// (CoreApplication).
int RunDiscover(std::chrono::milliseconds wait, bool json, const std::vector<AskTarget>& ask = {});
