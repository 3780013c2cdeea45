/*
 * Turns a request, or the result of a look-up, into an answer, a look-up to make or a refusal with
 * its reason. A result from the cache and one a resolver has just returned both pass through
 * DecideFound, so the same policy check applies to both. The caller does the sending and
 * resolving.
 */
#include "discovery/RequestDecision.h"

#include "discovery/Requester.h"

namespace {

RequestDecision AnswerIf(AnswerVerdict verdict, Ipv4 destination)
{
    if (verdict == AnswerVerdict::Allowed)
        return AnswerTo{destination};
    return Refused{verdict};
}

} // namespace

RequestDecision DecideRequest(std::string_view payload, Ipv4 source, std::span<const InterfaceAddress> interfaces,
                              const LookupCache& cache, AnswerPolicy& policy, bool lookupQueueFull,
                              AnswerPolicy::Clock::time_point now)
{
    Requester requester = ParseRequester(payload);
    if (const auto* address = std::get_if<Ipv4>(&requester))
        return AnswerIf(policy.check(source, *address, interfaces, now), *address);
    // An off-link sender cannot make this copy look names up.
    if (const AnswerVerdict verdict = policy.checkSource(source, interfaces); verdict != AnswerVerdict::Allowed)
        return Refused{verdict};
    std::string& name = std::get<std::string>(requester);
    // A cached result can also be that the name has no address: that refuses the request at once
    // instead of looking the name up again.
    if (const auto known = cache.find(name, now))
        return DecideFound(known->address, false, interfaces, policy, now);
    // A full queue spends none of the source's share.
    if (lookupQueueFull)
        return Refused{AnswerVerdict::LookupQueueFull};
    // Last of the checks, so a source's share is spent only on a look-up that is then handed out.
    if (const AnswerVerdict verdict = policy.checkLookup(source, now); verdict != AnswerVerdict::Allowed)
        return Refused{verdict};
    return LookUp{std::move(name)};
}

RequestDecision DecideFound(std::optional<Ipv4> found, bool late, std::span<const InterfaceAddress> interfaces,
                            AnswerPolicy& policy, AnswerPolicy::Clock::time_point now)
{
    // Unknown names and late results are refused before the policy is asked, so they cost nothing
    // there; an unknown name counts as NotFound even when late.
    if (!found)
        return Refused{AnswerVerdict::NotFound};
    if (late)
        return Refused{AnswerVerdict::FoundTooLate};
    return AnswerIf(policy.checkFound(*found, interfaces, now), *found);
}
