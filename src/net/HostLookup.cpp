#include "net/HostLookup.h"

#include "net/SocketApi.h"

#include <array>
#include <cstring>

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
