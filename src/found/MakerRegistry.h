#pragma once

#include "net/MacAddress.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Makers of network interfaces from the IEEE's registry of assigned address blocks, as
// Debian's ieee-data ships it (oui.csv, mam.csv, oui36.csv, iab.csv).
inline constexpr std::string_view DefaultRegistryDirectory = "/usr/share/ieee-data";

// One block of addresses and whom it was assigned to.
struct RegistryEntry {
    int bits = 0;                // 24 (MA-L), 28 (MA-M) or 36 (MA-S, IAB)
    std::uint64_t prefix = 0;    // the block's first `bits` bits
    std::string organization;
};

// One line of a registry file ("MA-L,00000C,Cisco Systems, Inc,..." with the CSV's
// quoting); none for the header or a line that is not an entry.
std::optional<RegistryEntry> ParseRegistryLine(std::string_view line);

// The maker of each of `addresses` that has one: the most specific block holding it.
// A locally administered address has none; so has every address when the registry is
// not installed. Reads the files once for all of them.
std::map<MacAddress, std::string> MakersOf(const std::vector<MacAddress>& addresses,
                                           std::string_view directory = DefaultRegistryDirectory);

// Makers already read, for a list asked about again and again: the registry is read
// only for addresses it was not asked about before. Holds at most MaxKnown.
class KnownMakers {
public:
    static constexpr std::size_t MaxKnown = 4096;
    explicit KnownMakers(std::string directory = std::string(DefaultRegistryDirectory))
        : directory_(std::move(directory))
    {
    }
    std::map<MacAddress, std::string> of(const std::vector<MacAddress>& addresses);

private:
    std::string directory_;
    std::map<MacAddress, std::string> known_; // empty: it has none
};
