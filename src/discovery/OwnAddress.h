#pragma once

#include "Interfaces.h"
#include "UdpClient.h"

#include <optional>
#include <string>
#include <vector>

// What this host knows of its own addresses at one moment.
struct HostAddresses {
    std::vector<InterfaceAddress> interfaces;
    // The first IPv4 address of the host name, once looked up: none when it has none.
    bool nameLookedUp = false;
    std::optional<Ipv4> nameAddress;
    // Where a datagram to 255.255.255.255 leaves by the routes alone.
    std::optional<Ipv4> broadcastSource;
};

// Reads everything afresh; blocks for as long as the resolver takes.
HostAddresses ReadHostAddresses();

// The host name's first IPv4 address as text; when that is a loopback address, the
// address by which the limited broadcast leaves instead; empty when there is none.
std::string LocalAddressText(const HostAddresses& host);

// One request per interface that hears broadcasts, each naming this host's address on
// that interface's segment. Empty when no such interface is up.
std::vector<UdpClient::BroadcastLeg> RequestLegs(const HostAddresses& host);

// The address an answer to `destination` names: this host's address on the segment by
// which the answer leaves.
std::string AnswerAddressText(const HostAddresses& host, Ipv4 destination);
