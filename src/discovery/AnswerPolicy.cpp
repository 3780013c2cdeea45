#include "AnswerPolicy.h"

#include <algorithm>

namespace {

// /31 and /32 subnets have no broadcast address (RFC 3021).
bool IsSubnetBroadcast(Ipv4 address, const InterfaceAddress& i)
{
    const std::uint32_t host = ~i.netmask.value;
    return host > 1 && (address.value & host) == host;
}

} // namespace

bool IsLocalSource(Ipv4 source, std::span<const InterfaceAddress> interfaces)
{
    if (source.isLoopback())
        return true;
    return std::any_of(interfaces.begin(), interfaces.end(), [&](const InterfaceAddress& i) {
        return source == i.address || (!i.loopback && i.onSubnet(source));
    });
}

bool IsAllowedDestination(Ipv4 destination, std::span<const InterfaceAddress> interfaces)
{
    if (destination.isLoopback())
        return true;
    if (destination.isThisNetwork() || destination.isMulticast() || destination.isReserved())
        return false;
    bool onLink = false;
    for (const auto& i : interfaces) {
        if (i.loopback || !i.onSubnet(destination))
            continue;
        if (IsSubnetBroadcast(destination, i))
            return false; // a broadcast on any attached subnet, even if another matches
        onLink = true;
    }
    return onLink;
}

AnswerPolicy::AnswerPolicy()
    : AnswerPolicy(Limits{})
{
}

AnswerPolicy::AnswerPolicy(Limits limits)
    : limiter_({limits.destinationBurst, limits.destinationPerSecond, limits.overallBurst, limits.overallPerSecond,
                limits.trackedDestinations})
{
}

AnswerVerdict AnswerPolicy::check(Ipv4 source, Ipv4 destination, std::span<const InterfaceAddress> interfaces,
                                  Clock::time_point now)
{
    if (!IsLocalSource(source, interfaces))
        return AnswerVerdict::SourceOffLink;
    if (!IsAllowedDestination(destination, interfaces))
        return AnswerVerdict::DestinationForbidden;
    if (!limiter_.admit(destination.value, now))
        return AnswerVerdict::RateLimited;
    return AnswerVerdict::Allowed;
}
