#pragma once

#include "discovery/FoundCopy.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What `quorvel --discover` prints, one line a copy: its address, the interface it was
// heard on, how long it took, its host name, its link-layer address and that address's
// maker ("-" for each that is unknown), how it was found (ViaText), then notes: "this
// machine", what its answer said where that is not its address, and the name its DNS-SD
// record announced. Nothing a peer or a name server sent can break a
// line or reach the terminal as a control character.
std::string PlainReport(const std::vector<FoundCopy>& copies);
// One copy's line of it, without its line feed: with `after` as how long it took, "-"
// when that is not known (a copy that answered nobody here).
std::string PlainLine(const FoundCopy& copy, std::optional<std::chrono::milliseconds> after);
// The names of its fields, split by tabs, for a header line.
inline constexpr const char* PlainHeader = "address\tinterface\tms\tname\tmac\tmaker\tvia\tnotes";
// The same as one JSON array, valid whatever bytes the peers sent; unknown details null.
std::string JsonReport(const std::vector<FoundCopy>& copies);
// 0 when a copy on another machine answered, 1 when none did (a DNS-SD record alone is no
// answer).
int DiscoverStatus(const std::vector<FoundCopy>& copies);
// What a person at a terminal is told when no other machine answered (empty when one
// did): "no copy answered within 2 s on eth0", "no other copy" when this machine's did.
std::string NobodyAnswered(const std::vector<FoundCopy>& copies, std::chrono::milliseconds wait,
                           const std::vector<InterfaceAddress>& interfaces);

// One line (with its line feed) of `--watch`: `event` ("appeared" or "gone") and then
// the copy as PlainReport shows it, or with `json` one compact object with the member
// "event" besides the copy's.
std::string WatchLine(std::string_view event, const FoundCopy& copy, bool json);
