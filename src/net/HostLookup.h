#pragma once

#include "net/Ipv4.h"

#include <optional>
#include <string>

// This machine's host name, read through a 64-byte buffer: longer names are not had.
std::optional<std::string> LocalHostName();

// The first IPv4 address the system's resolver lists for a host name, in its order.
// Blocks for as long as the resolver takes. Safe to call from several threads.
std::optional<Ipv4> ResolveFirstIpv4(const std::string& hostName);

// The host name the system's resolver gives for `address` (hosts file, DNS, whatever the
// system is set up to ask), as its bytes; none when it knows none. Blocks for as long as
// the resolver takes. Safe to call from several threads.
std::optional<std::string> ReverseName(Ipv4 address);
