#pragma once

#include "Interfaces.h"
#include "Ipv4.h"
#include "RateLimiter.h"

#include <span>

enum class AnswerVerdict { Allowed, SourceOffLink, DestinationForbidden, RateLimited };

// The request came from this machine or from a host on a directly connected subnet.
bool IsLocalSource(Ipv4 source, std::span<const InterfaceAddress> interfaces);

// Loopback, or a unicast address on a directly connected subnet of an up interface;
// never 0.0.0.0/8, multicast, 240/4, the limited or a subnet broadcast.
bool IsAllowedDestination(Ipv4 destination, std::span<const InterfaceAddress> interfaces);

// Decides whether an answer may be sent, so that no copy can be made into a reflector.
// The state is a pair of token buckets: one per destination, one for all answers.
class AnswerPolicy {
public:
    using Clock = RateLimiter::Clock;

    struct Limits {
        double destinationBurst = 10;
        double destinationPerSecond = 10;
        double overallBurst = 1000;
        double overallPerSecond = 1000;
        std::size_t trackedDestinations = 4096;
    };

    AnswerPolicy();
    explicit AnswerPolicy(Limits limits);

    // Spends a token of each bucket when, and only when, the answer is allowed.
    AnswerVerdict check(Ipv4 source, Ipv4 destination, std::span<const InterfaceAddress> interfaces,
                        Clock::time_point now);

    std::size_t trackedDestinations() const noexcept { return limiter_.trackedKeys(); }

private:
    RateLimiter limiter_;
};
