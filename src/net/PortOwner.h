#pragma once

#include <cstdint>
#include <optional>

// The user whose program has a UDP socket bound to `port` in this network namespace, as
// the system tells it (Linux's /proc/net/udp); none where it does not say.
std::optional<std::uint32_t> UdpPortOwner(std::uint16_t port);
