#include "session/RouteSources.h"

RouteSources::RouteSources(Probe probe)
    : probe_(std::move(probe))
{
}

std::optional<Ipv4> RouteSources::toward(Ipv4 destination, unsigned changes)
{
    {
        const std::lock_guard lock(mutex_);
        if (changes != changes_) {
            known_.clear();
            changes_ = changes;
        }
        if (const auto found = known_.find(destination); found != known_.end())
            return found->second;
    }
    const std::optional<Ipv4> source = probe_(destination);
    const std::lock_guard lock(mutex_);
    // Learnt under routes that have changed since: not kept.
    if (changes == changes_) {
        if (known_.size() >= MaxKept)
            known_.clear();
        known_.emplace(destination, source);
    }
    return source;
}
