#pragma once

#include "found/ReverseNameCache.h"
#include "net/Ipv4.h"
#include "thread/StoppableThread.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Host names of found copies by reverse look-up through the system's resolver, one
// cache for everything a process shows: each address asked as soon as its copy is
// heard, several at once, rationed (see ReverseNameCache). A resolver that never
// answers holds up nothing: what is not named by the time it is wanted is left out,
// and a thread stuck in it is let go to end on its own.
class ReverseNames {
public:
    using Resolve = std::function<ReverseLookup(Ipv4)>;
    using Clock = StoppableThread::Clock;
    using Limits = ReverseNameCache::Limits;

    explicit ReverseNames(Resolve resolve = DefaultResolve(), Limits limits = {});
    ~ReverseNames();
    ReverseNames(const ReverseNames&) = delete;
    ReverseNames& operator=(const ReverseNames&) = delete;

    // `address` is wanted: looked up unless what is known of it still holds (see
    // ReverseNameCache::want). Any thread.
    void ask(Ipv4 address, bool first = false);
    // Waits until each of `addresses` asked about has had its first answer, or
    // `deadline` passes, and returns the names known for them (addresses with none, or
    // none yet, left out).
    std::map<Ipv4, std::string> namesBy(const std::vector<Ipv4>& addresses, Clock::time_point deadline) const;
    // The names known so far, without waiting.
    std::map<Ipv4, std::string> names(const std::vector<Ipv4>& addresses) const
    {
        return namesBy(addresses, Clock::time_point::min());
    }

    static Resolve DefaultResolve();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<StoppableThread> threads_;
};
