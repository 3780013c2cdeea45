#pragma once

#include "net/Interfaces.h"

#include <optional>
#include <string>
#include <vector>

// What this host knows of its own addresses at one moment.
struct HostAddresses {
    std::vector<InterfaceAddress> interfaces;
    // Why the interfaces could not be read (none are known then); empty when they were.
    std::string interfacesUnreadable;
    // The first IPv4 address of the host name, once looked up: none when it has none.
    bool nameLookedUp = false;
    std::optional<Ipv4> nameAddress;
    // Where a datagram to 255.255.255.255 leaves by the routes alone.
    std::optional<Ipv4> broadcastSource;
};

// Reads everything afresh; blocks for as long as the resolver takes.
HostAddresses ReadHostAddresses();

// This host's address as the hosts on `segment`'s subnet know it: the host name's first
// IPv4 address where it belongs to that interface, otherwise the interface's own. A
// name that maps to loopback, a tunnel, another segment, an old address or nothing
// names an address nobody there could answer. What a press names on each interface.
std::string AddressOnSegment(const HostAddresses& host, const InterfaceAddress& segment);

// This host's address as `asker` reaches it: on the interface an answer leaves by, as
// `leavesFrom` (the routing table's source address for the asker, where known) says;
// otherwise on the segment whose subnet holds the asker, the most specific subnet
// being the route. For an asker on loopback (a program of this machine asking for the
// machine's address) or on no segment, LocalAddressText. What an answer names.
std::string GetLocalAddress(const HostAddresses& host, Ipv4 asker, std::optional<Ipv4> leavesFrom = std::nullopt);

// This host's address where no segment says otherwise, never empty and always one of an
// interface here: the host name's first IPv4 address where it belongs to an interface;
// otherwise (a loopback name, a stale one, none) the address by which the limited
// broadcast leaves; otherwise an interface's that hears broadcasts, then any other's;
// 127.0.0.1 only when the machine has no other.
std::string LocalAddressText(const HostAddresses& host);

// One request per interface that hears broadcasts, each naming this host's address on
// that interface's segment. Empty when no such interface is up.
std::vector<InterfaceBroadcast> RequestBroadcasts(const HostAddresses& host);
