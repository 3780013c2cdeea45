#pragma once

#include "discovery/FoundCopy.h"
#include "command/CommandLine.h"

#include <chrono>
#include <vector>

class ReverseNames;

// One look round from a terminal, through the copy that already runs here if there is
// one (its user's, then the service's), otherwise with a session of its own; with what
// this host can tell of each copy besides its answer (a name looked up as the answer
// arrives through `names`, which remembers them for the next round; its link-layer
// address and maker). Throws std::runtime_error with one line saying why when it could
// not look round. Each address `ask` stands for is asked alone too, the wait counting
// from the last of them; a name in it that has no IPv4 address is such an error. Wants
// an application object.
std::vector<FoundCopy> LookRoundDescribed(std::chrono::milliseconds wait, ReverseNames& names,
                                          const std::vector<AskTarget>& ask = {});
