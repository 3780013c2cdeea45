#include "discovery/OwnAddress.h"

#include "net/HostLookup.h"
#include "discovery/Protocol.h"

#include <algorithm>

HostAddresses ReadHostAddresses()
{
    HostAddresses host;
    InterfaceReading reading = ReadUpInterfaces();
    host.interfaces = std::move(reading.up);
    host.interfacesUnreadable = std::move(reading.failure);
    host.broadcastSource = BroadcastSourceAddress();
    host.nameLookedUp = true;
    if (const auto name = LocalHostName())
        host.nameAddress = ResolveFirstIpv4(*name);
    return host;
}

namespace {

bool OnAnInterface(Ipv4 address, const HostAddresses& host)
{
    return std::any_of(host.interfaces.begin(), host.interfaces.end(),
                       [&](const InterfaceAddress& i) { return i.address == address; });
}

} // namespace

std::string LocalAddressText(const HostAddresses& host)
{
    // A resolver can give an address this host does not hold, so the name's address counts only if
    // an interface has it.
    if (host.nameAddress && !host.nameAddress->isLoopback() && OnAnInterface(*host.nameAddress, host))
        return host.nameAddress->toString();
    // Debian maps the host name to 127.0.1.1; nobody else could answer that.
    if (host.broadcastSource && !host.broadcastSource->isLoopback() && OnAnInterface(*host.broadcastSource, host))
        return host.broadcastSource->toString();
    // Without a route for broadcasts, an interface that hears them, then any other.
    const auto other = [&](bool broadcasts) {
        return std::find_if(host.interfaces.begin(), host.interfaces.end(), [&](const InterfaceAddress& i) {
            return !i.loopback && !i.address.isLoopback() && (!broadcasts || i.carriesBroadcasts());
        });
    };
    for (const bool broadcasts : {true, false})
        if (const auto found = other(broadcasts); found != host.interfaces.end())
            return found->address.toString();
    return LoopbackAddress.toString();
}

std::string AddressOnSegment(const HostAddresses& host, const InterfaceAddress& segment)
{
    if (host.nameAddress &&
        std::any_of(host.interfaces.begin(), host.interfaces.end(), [&](const InterfaceAddress& i) {
            return i.index == segment.index && i.address == *host.nameAddress;
        }))
        return host.nameAddress->toString();
    return segment.address.toString();
}

std::string GetLocalAddress(const HostAddresses& host, Ipv4 asker, std::optional<Ipv4> leavesFrom)
{
    // A program on this machine asks for the machine's address, which loopback's is not.
    if (asker.isLoopback())
        return LocalAddressText(host);
    // An address here that no interface holds is ignored, and the subnet match below decides.
    if (leavesFrom)
        for (const InterfaceAddress& i : host.interfaces)
            if (i.address == *leavesFrom)
                return AddressOnSegment(host, i);
    // Loopback's subnet holds no other asker.
    const InterfaceAddress* via = MostSpecificSubnet(asker, host.interfaces);
    return via ? AddressOnSegment(host, *via) : LocalAddressText(host);
}

std::vector<InterfaceBroadcast> RequestBroadcasts(const HostAddresses& host)
{
    std::vector<InterfaceBroadcast> broadcasts;
    for (const InterfaceAddress& i : host.interfaces) {
        if (!i.carriesBroadcasts())
            continue;
        auto same = std::find_if(broadcasts.begin(), broadcasts.end(),
                                 [&](const InterfaceBroadcast& l) { return l.via.index == i.index; });
        if (same == broadcasts.end())
            broadcasts.push_back({{}, i});
        else if (host.nameAddress == i.address)
            same->via = i; // leave from the address the name gives, on an interface with several
    }
    for (auto& broadcast : broadcasts)
        broadcast.text = AddressOnSegment(host, broadcast.via) + std::string(RequestSuffix);
    return broadcasts;
}
