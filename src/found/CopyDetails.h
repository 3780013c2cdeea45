#pragma once

#include "discovery/FoundCopy.h"
#include "found/MakerRegistry.h"
#include "net/NeighbourTable.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// What stands for the maker of a locally administered address (a virtual machine's, a
// phone's private one), which no maker was assigned.
inline constexpr const char* LocallyAdministered = "locally administered";

// Adds what this host can tell of found copies beyond their answers: the names its
// resolver gave (`names`), the link-layer address its neighbour table holds for each
// (a copy on another segment has none here), and that address's maker.
void AddDetails(std::vector<FoundCopy>& copies, const std::map<Ipv4, std::string>& names,
                const NeighbourTable& neighbours, KnownMakers& makers);
