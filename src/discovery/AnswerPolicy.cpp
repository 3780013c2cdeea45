#include "discovery/AnswerPolicy.h"

#include <algorithm>

namespace {

// /31 and /32 subnets have no broadcast address (RFC 3021).
bool IsSubnetBroadcast(Ipv4 address, const InterfaceAddress& i)
{
    const std::uint32_t host = ~i.netmask.value;
    return host > 1 && (address.value & host) == host;
}

} // namespace

const char* Explain(AnswerVerdict verdict)
{
    switch (verdict) {
    case AnswerVerdict::Allowed: return "allowed";
    case AnswerVerdict::SourceOffLink: return "the request came from off the local network";
    case AnswerVerdict::DestinationForbidden: return "the named requester is no unicast address on the local network";
    case AnswerVerdict::RateLimited: return "too many answers to that address, or in all";
    case AnswerVerdict::LookupLimited: return "too many look-ups from there, or in all";
    case AnswerVerdict::LookupQueueFull: return "too many names wait to be looked up";
    case AnswerVerdict::NotFound: return "the name was not found";
    case AnswerVerdict::FoundTooLate: return "the name was found too late to answer";
    }
    return "";
}

bool IsLocalSource(Ipv4 source, std::span<const InterfaceAddress> interfaces)
{
    if (source.isLoopback())
        return true;
    // An interface's own address counts even on a loopback interface, but only the others vouch
    // for their whole subnet.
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

bool IsAllowedRoutedDestination(Ipv4 destination, std::span<const Subnet> subnets,
                                std::span<const InterfaceAddress> interfaces)
{
    if (destination.isThisNetwork() || destination.isMulticast() || destination.isReserved() || destination.isLoopback())
        return false;
    for (const auto& i : interfaces)
        if (!i.loopback && i.onSubnet(destination) && IsSubnetBroadcast(destination, i))
            return false;
    return std::any_of(subnets.begin(), subnets.end(),
                       [&](const Subnet& s) { return s.contains(destination) && !s.isEdge(destination); });
}

AnswerPolicy::AnswerPolicy(Limits limits, std::vector<Subnet> answerFrom)
    : answerFrom_(std::move(answerFrom))
    , answers_(limits.answers)
    , lookups_(limits.lookups)
{
}

AnswerVerdict AnswerPolicy::check(Ipv4 source, Ipv4 destination, std::span<const InterfaceAddress> interfaces,
                                  Clock::time_point now)
{
    if (!fromAnswerable(source, interfaces))
        return AnswerVerdict::SourceOffLink;
    return admit(destination, answerFrom_, interfaces, now);
}

bool AnswerPolicy::fromAnswerable(Ipv4 source, std::span<const InterfaceAddress> interfaces) const
{
    return IsLocalSource(source, interfaces) ||
           std::any_of(answerFrom_.begin(), answerFrom_.end(), [&](const Subnet& s) { return s.contains(source); });
}

AnswerVerdict AnswerPolicy::checkSource(Ipv4 source, std::span<const InterfaceAddress> interfaces) const
{
    return IsLocalSource(source, interfaces) ? AnswerVerdict::Allowed : AnswerVerdict::SourceOffLink;
}

AnswerVerdict AnswerPolicy::checkLookup(Ipv4 source, Clock::time_point now)
{
    // Draws on the source's share alone; the shared rate is drawn on later, by takeLookupTurn(),
    // when the look-up is about to start. By default a source may ask for three at once, then one
    // every two seconds.
    return lookups_.admitKey(source.value, now) ? AnswerVerdict::Allowed : AnswerVerdict::LookupLimited;
}

bool AnswerPolicy::takeLookupTurn(Clock::time_point now)
{
    return lookups_.admitOverall(now);
}

AnswerPolicy::Clock::time_point AnswerPolicy::nextLookupTurn(Clock::time_point now)
{
    return lookups_.overallReadyAt(now);
}

AnswerVerdict AnswerPolicy::checkFound(Ipv4 destination, std::span<const InterfaceAddress> interfaces,
                                       Clock::time_point now)
{
    // What a name stood for is answered on the local network only.
    return admit(destination, {}, interfaces, now);
}

AnswerVerdict AnswerPolicy::admit(Ipv4 destination, std::span<const Subnet> routed,
                                  std::span<const InterfaceAddress> interfaces, Clock::time_point now)
{
    if (!IsAllowedDestination(destination, interfaces) && !IsAllowedRoutedDestination(destination, routed, interfaces))
        return AnswerVerdict::DestinationForbidden;
    return answers_.admit(destination.value, now) ? AnswerVerdict::Allowed : AnswerVerdict::RateLimited;
}
