#pragma once

#include "discovery/FoundCopies.h"

#include <string>
#include <vector>

// What `quorvel --discover` prints, one line a copy: its address, the interface it was
// heard on ("-" for none), how long it took, and notes: "this machine", and what its
// answer said where that is not its address. Nothing a peer sent can break a line.
std::string PlainReport(const std::vector<FoundCopy>& copies);
// The same as one JSON array, valid whatever bytes the peers sent.
std::string JsonReport(const std::vector<FoundCopy>& copies);
// 0 when a copy on another machine answered, 1 when none did.
int DiscoverStatus(const std::vector<FoundCopy>& copies);
