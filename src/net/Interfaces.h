#pragma once

#include "net/Ipv4.h"

#include <optional>
#include <string>
#include <vector>

// One IPv4 address of a network interface that is up.
struct InterfaceAddress {
    Ipv4 address;
    Ipv4 netmask;
    bool loopback = false;
    unsigned index = 0;       // the system's interface index; 0 where unknown
    bool broadcast = false;   // a segment that hears broadcasts: no tunnel, no point-to-point link
    bool running = false;     // has a carrier
    std::string name = {};    // as the system shows it: "eth0", "Ethernet 2"

    // The address a request leaves this interface for: up, running, broadcast-capable,
    // and not loopback.
    bool carriesBroadcasts() const { return broadcast && running && !loopback; }
    friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;

    bool onSubnet(Ipv4 other) const { return (other.value & netmask.value) == (address.value & netmask.value); }
    Ipv4 directedBroadcast() const { return Ipv4{address.value | ~netmask.value}; }
};

// One request to broadcast out of one interface: its text, naming this host's address there.
struct InterfaceBroadcast {
    std::string text;
    InterfaceAddress via;
};

// The interfaces that are up, or why none could be read: a sandbox may forbid the
// socket the system lists them through.
struct InterfaceReading {
    std::vector<InterfaceAddress> up;
    std::string failure; // empty when they were read
};
InterfaceReading ReadUpInterfaces();
inline std::vector<InterfaceAddress> UpInterfaceAddresses() { return ReadUpInterfaces().up; }

// What a person is told while the interfaces cannot be read (`failure` says why), and
// once they can again.
std::string UnreadableInterfacesText(const std::string& failure);
inline constexpr const char* ReadableInterfacesText = "the network interfaces can be read again";

// The interface whose subnet holds `address` most closely (the longest netmask among
// those that hold it); none when no subnet does.
const InterfaceAddress* MostSpecificSubnet(Ipv4 address, const std::vector<InterfaceAddress>& interfaces);

// The local address by which a datagram to `destination` would leave, as the routing
// table chooses it, found without sending anything; none when no route exists.
std::optional<Ipv4> RouteSourceTo(Ipv4 destination);
// The same for 255.255.255.255.
std::optional<Ipv4> BroadcastSourceAddress();
