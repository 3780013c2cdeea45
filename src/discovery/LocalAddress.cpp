#include "LocalAddress.h"

#include "HostLookup.h"
#include "Interfaces.h"

std::string GetLocalAddress()
{
    try {
        const auto name = LocalHostName();
        if (!name)
            return {};
        const auto first = ResolveFirstIpv4(*name);
        if (!first)
            return {};
        // Debian maps the host name to 127.0.1.1; nobody else could answer that.
        if (first->isLoopback())
            if (const auto outward = BroadcastSourceAddress(); outward && !outward->isLoopback())
                return outward->toString();
        return first->toString();
    } catch (...) {
        return {};
    }
}
