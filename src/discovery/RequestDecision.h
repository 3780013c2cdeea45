#pragma once

#include "discovery/AnswerPolicy.h"
#include "discovery/LookupCache.h"
#include "net/Interfaces.h"
#include "net/Ipv4.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// What one request gets, decided without sending, resolving or waiting: whoever answers
// requests and whoever tries them with any input ask the same thing here.
struct AnswerTo {
    Ipv4 destination;
};
struct LookUp {
    std::string name;
};
struct Refused {
    AnswerVerdict why;
};
using RequestDecision = std::variant<AnswerTo, LookUp, Refused>;

// A request from `source`. One naming an address is answered as the policy allows; one
// naming a host name from an on-link source is answered from what a look-up found a
// moment ago, else looked up if its source may have one and `lookupQueueFull` is false.
// Spends the policy's tokens as check() and checkLookup() do.
RequestDecision DecideRequest(std::string_view payload, Ipv4 source, std::span<const InterfaceAddress> interfaces,
                              const LookupCache& cache, AnswerPolicy& policy, bool lookupQueueFull,
                              AnswerPolicy::Clock::time_point now);

// A look-up for a request has returned `found` (nothing when the name is unknown), in
// time or `late`.
RequestDecision DecideFound(std::optional<Ipv4> found, bool late, std::span<const InterfaceAddress> interfaces,
                            AnswerPolicy& policy, AnswerPolicy::Clock::time_point now);
