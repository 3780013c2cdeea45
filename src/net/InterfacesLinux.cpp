/*
 * Lists the IPv4 addresses of interfaces that are up by walking the linked list from getifaddrs,
 * one entry an address, so an interface with two addresses appears twice.
 */
#include "net/Interfaces.h"

#include "net/SocketApi.h"

#include <ifaddrs.h>
#include <net/if.h>

std::vector<InterfaceAddress> UpInterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address is listed with a null ifa_addr.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        InterfaceAddress entry;
        entry.name = i->ifa_name;
        entry.address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(i->ifa_addr));
        // Without a netmask the entry counts as a single host, so onSubnet() matches its own
        // address alone.
        entry.netmask = i->ifa_netmask
            ? FromSockaddr(*reinterpret_cast<const sockaddr_in*>(i->ifa_netmask))
            : LimitedBroadcast;
        entry.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        entry.index = ::if_nametoindex(i->ifa_name);
        entry.broadcast = (i->ifa_flags & IFF_BROADCAST) && !(i->ifa_flags & IFF_POINTOPOINT);
        entry.running = (i->ifa_flags & IFF_RUNNING) != 0;
        result.push_back(entry);
    }
    ::freeifaddrs(list);
    return result;
}
