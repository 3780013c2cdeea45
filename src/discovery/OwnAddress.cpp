#include "OwnAddress.h"

#include "HostLookup.h"
#include "Protocol.h"

#include <algorithm>

namespace {

// This host's address as seen from `via`'s segment: the host name's address where it
// belongs to that interface, otherwise the interface's own. A name that maps to
// loopback, a tunnel, another segment, an old address or nothing names an address
// nobody on this segment could answer.
std::string AddressOn(const HostAddresses& host, const InterfaceAddress& via)
{
    if (host.nameAddress &&
        std::any_of(host.interfaces.begin(), host.interfaces.end(), [&](const InterfaceAddress& i) {
            return i.index == via.index && i.address == *host.nameAddress;
        }))
        return host.nameAddress->toString();
    return via.address.toString();
}

} // namespace

HostAddresses ReadHostAddresses()
{
    HostAddresses host;
    host.interfaces = UpInterfaceAddresses();
    host.broadcastSource = BroadcastSourceAddress();
    host.nameLookedUp = true;
    if (const auto name = LocalHostName())
        host.nameAddress = ResolveFirstIpv4(*name);
    return host;
}

std::string LocalAddressText(const HostAddresses& host)
{
    if (host.nameAddress && !host.nameAddress->isLoopback())
        return host.nameAddress->toString();
    if (host.nameLookedUp && !host.nameAddress)
        return {};
    // Debian maps the host name to 127.0.1.1; nobody else could answer that.
    if (host.broadcastSource && !host.broadcastSource->isLoopback())
        return host.broadcastSource->toString();
    return host.nameAddress ? host.nameAddress->toString() : std::string();
}

std::vector<UdpClient::BroadcastLeg> RequestLegs(const HostAddresses& host)
{
    std::vector<UdpClient::BroadcastLeg> legs;
    for (const InterfaceAddress& i : host.interfaces) {
        if (!i.carriesBroadcasts())
            continue;
        auto same = std::find_if(legs.begin(), legs.end(),
                                 [&](const UdpClient::BroadcastLeg& l) { return l.via.index == i.index; });
        if (same == legs.end())
            legs.push_back({{}, i});
        else if (host.nameAddress == i.address)
            same->via = i; // leave from the address the name gives, on an interface with several
    }
    for (auto& leg : legs)
        leg.text = AddressOn(host, leg.via) + std::string(RequestSuffix);
    return legs;
}

std::string AnswerAddressText(const HostAddresses& host, Ipv4 destination)
{
    if (destination.isLoopback())
        return LocalAddressText(host);
    // Answers only go to directly connected subnets; the most specific one is the route.
    const InterfaceAddress* via = nullptr;
    for (const InterfaceAddress& i : host.interfaces)
        if (!i.loopback && i.onSubnet(destination) && (!via || i.netmask.value > via->netmask.value))
            via = &i;
    return via ? AddressOn(host, *via) : LocalAddressText(host);
}
