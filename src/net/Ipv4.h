#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An IPv4 address, held in host byte order.
struct Ipv4 {
    std::uint32_t value = 0;

    static constexpr Ipv4 fromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
    {
        return Ipv4{(std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d};
    }

    // Exactly four dot-separated decimal numbers of one to three digits, each 0-255.
    // Leading zeros are decimal; octal, hex and short forms are not addresses here.
    static std::optional<Ipv4> parse(std::string_view text);

    std::string toString() const;

    constexpr bool isLoopback() const { return (value >> 24) == 127; }
    constexpr bool isThisNetwork() const { return (value >> 24) == 0; }     // 0.0.0.0/8
    constexpr bool isMulticast() const { return (value >> 28) == 0xE; }     // 224.0.0.0/4
    constexpr bool isReserved() const { return (value >> 28) == 0xF; }      // 240.0.0.0/4, with 255.255.255.255

    friend constexpr auto operator<=>(Ipv4, Ipv4) = default;
};

inline constexpr Ipv4 AnyAddress{0};
inline constexpr Ipv4 LimitedBroadcast{0xFFFFFFFFu};
inline constexpr Ipv4 LoopbackAddress = Ipv4::fromOctets(127, 0, 0, 1);
