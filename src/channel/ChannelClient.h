#pragma once

#include "channel/ChannelAddress.h"
#include "discovery/FoundCopy.h"
#include "net/Subnet.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

// A look round through a channel that gave no list: the copy could not look round,
// replied what this version cannot take, or the name is held by someone not to be
// believed. The text is one line, safe to show.
class ChannelRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Asks the copy that offers `address` to look round for `wait` and returns what it
// heard, every record checked as a peer's datagram would be. None when nobody offers
// the name. Throws ChannelRefused when the holder is not to be believed (Believed),
// naming its user, before anything it says is read, and with the copy's reason when it
// could not look round.
// The copy also asks each address of `ask` alone, the wait counting from the last.
// `heard` is told of each copy as its record arrives, before the wait is over.
std::optional<std::vector<FoundCopy>> LookRoundThrough(const ChannelAddress& address, std::chrono::milliseconds wait,
                                                       const std::vector<Subnet>& ask,
                                                       const std::function<void(const FoundCopy&)>& heard = {});
