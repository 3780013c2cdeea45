#include "net/HostLookup.h"

#include "net/SocketApi.h"

#include <array>
#include <cstring>
#include <vector>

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

namespace {
// The name server's own word that the address has no name (Windows says it either way).
bool SaysNoSuchName(int status)
{
#ifdef EAI_NODATA
    if (status == EAI_NODATA)
        return true;
#endif
    return status == EAI_NONAME;
}
} // namespace

ReverseLookup ReverseName(Ipv4 address)
{
    StartSockets();
    const sockaddr_in at = ToSockaddr(address, 0);
    // NI_MAXHOST is no limit of a hosts file's: a name that does not fit is asked again
    // with room for it, up to one no line of a hosts file would hold.
    for (const std::size_t room : {std::size_t{NI_MAXHOST}, std::size_t{65536}}) {
        std::vector<char> name(room);
        const int status = ::getnameinfo(reinterpret_cast<const sockaddr*>(&at), sizeof at, name.data(),
                                         static_cast<unsigned>(name.size()), nullptr, 0, NI_NAMEREQD);
        if (status == 0)
            return {ReverseLookup::Outcome::Named, std::string(name.data())};
#ifdef EAI_OVERFLOW
        if (status == EAI_OVERFLOW)
            continue;
#endif
        if (SaysNoSuchName(status))
            return {ReverseLookup::Outcome::NoSuchName};
        return {ReverseLookup::Outcome::Failed};
    }
    return {ReverseLookup::Outcome::Failed};
}
