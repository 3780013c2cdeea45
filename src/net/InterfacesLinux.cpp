#include "net/Interfaces.h"

#include "net/SocketApi.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

InterfaceReading ReadUpInterfaces()
{
    InterfaceReading reading;
    std::vector<InterfaceAddress>& result = reading.up;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        reading.failure = std::strerror(errno);
        return reading;
    }
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        InterfaceAddress entry;
        entry.name = i->ifa_name;
        entry.address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(i->ifa_addr));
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
    return reading;
}
