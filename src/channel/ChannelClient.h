#pragma once

#include "channel/ChannelAddress.h"
#include "discovery/FoundCopies.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

// A running copy took the request but could not look round; what it said.
class ChannelRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Asks the copy that offers `address` to look round for `wait` and returns what it
// heard. None when no copy offers it, or, for a user's channel, when the one that does
// runs as another user. Throws ChannelRefused with the copy's reason.
std::optional<std::vector<FoundCopy>> LookRoundThrough(const ChannelAddress& address, std::chrono::milliseconds wait);
