#pragma once

#include "command/CommandLine.h"

#include <chrono>
#include <vector>

// `quorvel --discover --watch`: looks round every `every` seconds (a tenth either way,
// at random, so that many watchers do not ask in step) and prints a line for each copy
// that appeared or is gone. Ends with 0 on SIGINT, SIGTERM or SIGHUP, or once standard
// output is read by nobody; with 2 when the first look round cannot be made. A later
// round that cannot be made is said on standard error and counts for nothing. Wants an
// application object.
int RunWatch(std::chrono::milliseconds wait, std::chrono::seconds every, bool json,
             const std::vector<AskTarget>& ask = {});
