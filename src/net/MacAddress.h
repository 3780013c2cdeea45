#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A link-layer (Ethernet) address.
struct MacAddress {
    std::array<std::uint8_t, 6> bytes{};

    // Six two-digit hex numbers split by ':' or '-', in either case.
    static std::optional<MacAddress> parse(std::string_view text);
    // "aa:bb:cc:dd:ee:ff", lower case.
    std::string toString() const;

    // Set by its holder (a virtual machine's, a phone's random one), not given by a maker.
    constexpr bool locallyAdministered() const { return (bytes[0] & 0x02) != 0; }
    constexpr bool group() const { return (bytes[0] & 0x01) != 0; }
    // The first `bits` bits (a multiple of 4, at most 48) as a number.
    constexpr std::uint64_t prefix(int bits) const
    {
        std::uint64_t all = 0;
        for (const std::uint8_t b : bytes)
            all = (all << 8) | b;
        return all >> (48 - bits);
    }

    friend constexpr auto operator<=>(const MacAddress&, const MacAddress&) = default;
};
