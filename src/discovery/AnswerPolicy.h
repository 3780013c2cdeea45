#pragma once

#include "net/Interfaces.h"
#include "net/Ipv4.h"
#include "discovery/RateLimiter.h"
#include "net/Subnet.h"

#include <span>
#include <vector>

enum class AnswerVerdict {
    Allowed,
    SourceOffLink,
    DestinationForbidden,
    RateLimited,
    LookupLimited,
    LookupQueueFull,
    NotFound,
    FoundTooLate,
};

// Why a verdict was given, for whoever reads the debug category.
const char* Explain(AnswerVerdict verdict);

// The request came from this machine or from a host on a directly connected subnet.
bool IsLocalSource(Ipv4 source, std::span<const InterfaceAddress> interfaces);

// Loopback, or a unicast address on a directly connected subnet of an up interface;
// never 0.0.0.0/8, multicast, 240/4, the limited or a subnet broadcast.
bool IsAllowedDestination(Ipv4 destination, std::span<const InterfaceAddress> interfaces);

// A routed subnet whose askers a person chose to answer: `destination` is in one of
// `subnets` and could be a host's address there. Never a subnet's own or broadcast
// address, 0.0.0.0/8, multicast or 240/4, nor a broadcast address of a subnet attached here.
bool IsAllowedRoutedDestination(Ipv4 destination, std::span<const Subnet> subnets,
                                std::span<const InterfaceAddress> interfaces);

// Decides whether an answer may be sent, so that no copy can be made into a reflector,
// and whether a host name may be looked up, so that none can be made to flood its name
// server. A request naming an address is checked by check(); one naming a host name by
// checkSource() first (spending nothing); then, to be looked up, by checkLookup() (the
// source's own share), the look-up waiting for a turn of the rate all share
// (takeLookupTurn()); and the address found, in the cache or by the look-up, by
// checkFound(). Askers on routed subnets the person named (`answerFrom`) are answered
// as on-link ones are, under the same rates, when they name an address; a name is never
// looked up for one. The state is token buckets: per destination and for all answers, per
// source and for all look-ups.
class AnswerPolicy {
public:
    using Clock = RateLimiter::Clock;

    struct Limits {
        // Per destination, and all answers together.
        RateLimiter::Limits answers{
            .keyBurst = 10, .keyPerSecond = 10, .overallBurst = 1000, .overallPerSecond = 1000, .trackedKeys = 4096};
        // Per source, and all look-ups together.
        RateLimiter::Limits lookups{
            .keyBurst = 3, .keyPerSecond = 0.5, .overallBurst = 10, .overallPerSecond = 2, .trackedKeys = 4096};
    };

    AnswerPolicy();
    explicit AnswerPolicy(Limits limits, std::vector<Subnet> answerFrom = {});

    // A request naming `destination`: its source, the destination, the answers' rate.
    // Spends a token of each answer bucket when, and only when, it is allowed.
    AnswerVerdict check(Ipv4 source, Ipv4 destination, std::span<const InterfaceAddress> interfaces,
                        Clock::time_point now);

    // A request naming a host name, before anything is looked up or cached is used:
    // its source. Spends nothing.
    AnswerVerdict checkSource(Ipv4 source, std::span<const InterfaceAddress> interfaces) const;
    // Whether a source that passed checkSource may have a name looked up: its own share.
    AnswerVerdict checkLookup(Ipv4 source, Clock::time_point now);
    // A turn of the rate all look-ups share, which the worker deals out in turn among
    // the sources waiting; and when the next turn comes.
    bool takeLookupTurn(Clock::time_point now);
    Clock::time_point nextLookupTurn(Clock::time_point now);
    // The address a name stood for, for a request whose source passed checkSource.
    AnswerVerdict checkFound(Ipv4 destination, std::span<const InterfaceAddress> interfaces, Clock::time_point now);

    std::size_t trackedDestinations() const noexcept { return answers_.trackedKeys(); }

private:
    bool fromAnswerable(Ipv4 source, std::span<const InterfaceAddress> interfaces) const;
    // To `destination` on the local network or in `routed`, as the answers' rates allow.
    AnswerVerdict admit(Ipv4 destination, std::span<const Subnet> routed, std::span<const InterfaceAddress> interfaces,
                        Clock::time_point now);

    const std::vector<Subnet> answerFrom_;
    RateLimiter answers_;
    RateLimiter lookups_;
};
