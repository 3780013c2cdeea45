#pragma once

#include "discovery/FoundCopies.h"

#include <chrono>
#include <vector>

struct DiscoverOptions {
    std::chrono::milliseconds wait{2000};
    bool json = false;
    bool watch = false;
    std::chrono::seconds every{30};
};

// `quorvel --discover`: looks round, through the copy that already runs here if there
// is one, prints who answered, and returns the exit status: 0 when another machine
// answered, 1 when none did, 2 when it could not look round. With `watch`, round after
// round until stopped (Watch.h).
int RunDiscover(const DiscoverOptions& options);

// One look round, with what this host can tell of each copy besides its answer (a
// name looked up as the answer arrives, its link-layer address and maker). Throws
// std::runtime_error with one line saying why when it could not look round.
std::vector<FoundCopy> LookRoundDescribed(std::chrono::milliseconds wait);
