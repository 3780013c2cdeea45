/*
 * Asks the resolver for a name's IPv4 addresses and returns the first in host byte order, growing
 * the scratch buffer until the answer fits.
 */
#include "net/HostLookup.h"

#include "net/SocketApi.h"

#include <cstring>
#include <vector>

std::optional<Ipv4> ResolveFirstIpv4(const std::string& hostName)
{
    // The reentrant form keeps the resolver's own order, which getaddrinfo may re-sort.
    hostent entry{};
    hostent* found = nullptr;
    int error = 0;
    std::vector<char> scratch(1024);
    while (::gethostbyname2_r(hostName.c_str(), AF_INET, &entry, scratch.data(), scratch.size(),
                              &found, &error) == ERANGE) {
        // Doubled from 1024 bytes, the buffer reaches 1 MiB after ten steps; an answer too big
        // even for that counts as none.
        if (scratch.size() >= 1 << 20)
            return std::nullopt;
        scratch.resize(scratch.size() * 2);
    }
    if (!found || found->h_addrtype != AF_INET || !found->h_addr_list || !found->h_addr_list[0])
        return std::nullopt;
    in_addr first;
    std::memcpy(&first, found->h_addr_list[0], sizeof first);
    return Ipv4{ntohl(first.s_addr)};
}
