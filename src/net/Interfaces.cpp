#include "Interfaces.h"

#include "SocketApi.h"
#include "UdpSocket.h"

#ifndef _WIN32
#include <ifaddrs.h>
#include <net/if.h>
#endif

std::vector<InterfaceAddress> UpInterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
#ifndef _WIN32
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        InterfaceAddress entry;
        entry.address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(i->ifa_addr));
        entry.netmask = i->ifa_netmask
            ? FromSockaddr(*reinterpret_cast<const sockaddr_in*>(i->ifa_netmask))
            : LimitedBroadcast;
        entry.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(entry);
    }
    ::freeifaddrs(list);
#endif
    return result;
}

std::optional<Ipv4> BroadcastSourceAddress()
{
    try {
        UdpSocket probe;
        probe.setBroadcast(true);
        // Connecting a UDP socket only picks the route; nothing is sent.
        const sockaddr_in to = ToSockaddr(LimitedBroadcast, 9);
        if (::connect(probe.native(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            return std::nullopt;
        sockaddr_in local{};
        SocketLength length = sizeof local;
        if (::getsockname(probe.native(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return std::nullopt;
        const Ipv4 address = FromSockaddr(local);
        if (address == AnyAddress)
            return std::nullopt;
        return address;
    } catch (...) {
        return std::nullopt;
    }
}
