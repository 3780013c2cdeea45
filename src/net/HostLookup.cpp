#include "net/HostLookup.h"

#include "net/SocketApi.h"

#include <array>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <netdb.h>
#endif

std::optional<std::string> LocalHostName()
{
    StartSockets();
    std::array<char, 64> buffer{};
    if (::gethostname(buffer.data(), static_cast<int>(buffer.size())) != 0)
        return std::nullopt;
    if (std::memchr(buffer.data(), '\0', buffer.size()) == nullptr)
        return std::nullopt; // cut short: the name did not fit
    return std::string(buffer.data());
}

std::optional<Ipv4> ResolveFirstIpv4(const std::string& hostName)
{
#if defined(__GLIBC__)
    // The reentrant form keeps the resolver's own order, which getaddrinfo may re-sort.
    hostent entry{};
    hostent* found = nullptr;
    int error = 0;
    std::vector<char> scratch(1024);
    while (::gethostbyname2_r(hostName.c_str(), AF_INET, &entry, scratch.data(), scratch.size(),
                              &found, &error) == ERANGE) {
        if (scratch.size() >= 1 << 20)
            return std::nullopt;
        scratch.resize(scratch.size() * 2);
    }
    if (!found || found->h_addrtype != AF_INET || !found->h_addr_list || !found->h_addr_list[0])
        return std::nullopt;
    in_addr first;
    std::memcpy(&first, found->h_addr_list[0], sizeof first);
    return Ipv4{ntohl(first.s_addr)};
#else
    StartSockets();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0 || !list)
        return std::nullopt;
    const Ipv4 first = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(list->ai_addr));
    ::freeaddrinfo(list);
    return first;
#endif
}

std::optional<std::string> ReverseName(Ipv4 address)
{
    StartSockets();
    const sockaddr_in at = ToSockaddr(address, 0);
    // NI_MAXHOST: the longest name a resolver may give; a longer one is not had.
    constexpr unsigned Longest = 1025;
    char name[Longest]{};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&at), sizeof at, name, Longest, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return std::string(name);
}
