#pragma once

#include "Ipv4.h"

#include <optional>
#include <vector>

// One IPv4 address of a network interface that is up.
struct InterfaceAddress {
    Ipv4 address;
    Ipv4 netmask;
    bool loopback = false;
};

std::vector<InterfaceAddress> UpInterfaceAddresses();

// The local address by which a datagram to 255.255.255.255 would leave, found without
// sending anything; none when no route exists.
std::optional<Ipv4> BroadcastSourceAddress();
