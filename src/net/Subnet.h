#pragma once

#include "net/Ipv4.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A block of IPv4 addresses in CIDR form, "10.78.0.0/24"; a lone address is a /32.
struct Subnet {
    Ipv4 network;
    int prefix = 32;

    // "A.B.C.D/N" with N from 0 to 32, or "A.B.C.D"; host bits set are cleared, as a
    // person who wrote an address of the subnet meant it.
    static std::optional<Subnet> parse(std::string_view text);

    std::uint32_t mask() const { return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix); }
    bool contains(Ipv4 address) const { return (address.value & mask()) == network.value; }
    // The addresses a host may have in it: all but the network's own and its broadcast
    // address, where it has those (not a /31 nor a /32).
    std::uint64_t hostCount() const;
    std::vector<Ipv4> hosts() const;
    // Whether `address` is the network's own address or its broadcast address here.
    bool isEdge(Ipv4 address) const;

    std::string toString() const;
    friend bool operator==(const Subnet&, const Subnet&) = default;
};

// "A/N,B,…": every item a subnet, or none.
std::optional<std::vector<Subnet>> ParseSubnets(std::string_view text);
