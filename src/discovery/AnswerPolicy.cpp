#include "AnswerPolicy.h"

#include <algorithm>
#include <iterator>

namespace {

bool OnSubnet(Ipv4 address, const InterfaceAddress& i)
{
    return (address.value & i.netmask.value) == (i.address.value & i.netmask.value);
}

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
        return source == i.address || (!i.loopback && OnSubnet(source, i));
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
        if (i.loopback || !OnSubnet(destination, i))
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
    : limits_(limits)
    , overall_{limits.overallBurst, Clock::time_point{}}
{
}

void AnswerPolicy::refill(Bucket& bucket, double burst, double perSecond, Clock::time_point now)
{
    if (now > bucket.updated) {
        const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        bucket.tokens = std::min(burst, bucket.tokens + elapsed * perSecond);
        bucket.updated = now;
    }
}

bool AnswerPolicy::admitDestination(Ipv4 destination, Clock::time_point now)
{
    if (buckets_.size() >= limits_.trackedDestinations && !buckets_.contains(destination.value)) {
        // A refilled bucket says no more than a missing one, so those can go.
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            refill(it->second, limits_.destinationBurst, limits_.destinationPerSecond, now);
            it = it->second.tokens >= limits_.destinationBurst ? buckets_.erase(it) : std::next(it);
        }
        if (buckets_.size() >= limits_.trackedDestinations)
            return false;
    }
    return true;
}

AnswerVerdict AnswerPolicy::check(Ipv4 source, Ipv4 destination, std::span<const InterfaceAddress> interfaces,
                                  Clock::time_point now)
{
    if (!IsLocalSource(source, interfaces))
        return AnswerVerdict::SourceOffLink;
    if (!IsAllowedDestination(destination, interfaces))
        return AnswerVerdict::DestinationForbidden;

    refill(overall_, limits_.overallBurst, limits_.overallPerSecond, now);
    if (overall_.tokens < 1 || !admitDestination(destination, now))
        return AnswerVerdict::RateLimited;
    auto [entry, added] = buckets_.try_emplace(destination.value, Bucket{limits_.destinationBurst, now});
    Bucket& bucket = entry->second;
    refill(bucket, limits_.destinationBurst, limits_.destinationPerSecond, now);
    if (bucket.tokens < 1)
        return AnswerVerdict::RateLimited;
    bucket.tokens -= 1;
    overall_.tokens -= 1;
    return AnswerVerdict::Allowed;
}
