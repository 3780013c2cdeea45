/*
 * Resolves a name to the first IPv4 address that getaddrinfo lists.
 */
#include "net/HostLookup.h"

#include "net/SocketApi.h"

std::optional<Ipv4> ResolveFirstIpv4(const std::string& hostName)
{
    StartSockets();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0 || !list)
        return std::nullopt;
    // Read out before the list is freed, since ai_addr points into it.
    const Ipv4 first = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(list->ai_addr));
    ::freeaddrinfo(list);
    return first;
}
