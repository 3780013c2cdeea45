#pragma once

#include "addresses.h"
#include "net/Interfaces.h"

#include <string>

// This host's interfaces as tests picture them. An odd one (a tunnel, one without a
// carrier) is written with the fields it sets, by name.

// A segment: hears broadcasts, has a carrier.
inline InterfaceAddress Segment(const char* address, const char* netmask, unsigned index, std::string name = {})
{
    return {.address = Ip(address), .netmask = Ip(netmask), .index = index, .broadcast = true, .running = true,
            .name = std::move(name)};
}

// The loopback interface.
inline InterfaceAddress Loopback(unsigned index = 1)
{
    return {.address = Ip("127.0.0.1"), .netmask = Ip("255.0.0.0"), .loopback = true, .index = index, .running = true,
            .name = "lo"};
}
