#pragma once

#include "net/Ipv4.h"

#include <optional>
#include <string>

// This machine's host name, read through a 64-byte buffer: longer names are not had.
std::optional<std::string> LocalHostName();

// The first IPv4 address the system's resolver lists for a host name, in its order.
// Blocks for as long as the resolver takes. Safe to call from several threads.
std::optional<Ipv4> ResolveFirstIpv4(const std::string& hostName);

// What the resolver said of an address's name: one, that there is none, or nothing it
// could stand by (a name server that timed out or failed), which is worth asking again.
struct ReverseLookup {
    enum class Outcome { Named, NoSuchName, Failed };
    Outcome outcome = Outcome::Failed;
    std::string name = {}; // its bytes, when named

    friend bool operator==(const ReverseLookup&, const ReverseLookup&) = default;
};

// The host name the system's resolver gives for `address` (hosts file, DNS, whatever the
// system is set up to ask). Blocks for as long as the resolver takes. Safe to call from
// several threads.
ReverseLookup ReverseName(Ipv4 address);
