#include "found/ReverseNames.h"

#include "thread/Monitor.h"

namespace {
struct Lookups {
    explicit Lookups(ReverseNameCache::Limits limits)
        : cache(limits)
    {
    }
    ReverseNameCache cache;
    std::size_t idle = 0;     // threads waiting for a look-up to start
    unsigned long changes = 0; // wants and answers so far: a waiting thread looks again
    bool closing = false;
};
} // namespace

// Shared with the threads, which may outlive the owner while stuck in the resolver.
struct ReverseNames::State {
    State(Resolve resolver, Limits limits)
        : resolve(std::move(resolver))
        , lookups(limits)
    {
    }
    Resolve resolve;
    Monitor<Lookups> lookups;

    void run()
    {
        auto locked = lookups.lock();
        while (!locked->closing) {
            const Clock::time_point now = Clock::now();
            if (const std::optional<Ipv4> address = locked->cache.start(now)) {
                const ReverseLookup answer = locked.without([&] { return resolve(*address); });
                locked->cache.answered(*address, answer, Clock::now());
                ++locked->changes;
                locked.changed();
                continue;
            }
            const Clock::time_point next = locked->cache.nextStart(now);
            const unsigned long seen = locked->changes;
            const auto moved = [seen](const Lookups& state) { return state.closing || state.changes != seen; };
            ++locked->idle;
            if (next == Clock::time_point::max())
                locked.wait(moved);
            else
                locked.waitUntil(next, moved);
            --locked->idle;
        }
    }
};

ReverseNames::ReverseNames(Resolve resolve, Limits limits)
    : state_(std::make_shared<State>(std::move(resolve), limits))
{
}

ReverseNames::~ReverseNames()
{
    // Threads in the resolver are not waited for: each holds the state it needs. No
    // more are made: asking ends with closing, which the first stop sets.
    for (StoppableThread& thread : threads_)
        thread.requestStop();
    for (StoppableThread& thread : threads_)
        thread.stopBy(Clock::now());
}

void ReverseNames::ask(Ipv4 address, bool first)
{
    auto locked = state_->lookups.lock();
    if (locked->closing)
        return;
    locked->cache.want(address, first, Clock::now());
    ++locked->changes;
    locked.changed();
    // Under the lock: any thread may ask. A thread for each look-up that may run at once.
    if (locked->idle < locked->cache.queued() && threads_.size() < locked->cache.limits().inFlight)
        threads_.emplace_back([state = state_] { state->run(); },
                              [state = state_] {
                                  state->lookups.change([](Lookups& now) { now.closing = true; });
                              });
}

std::map<Ipv4, std::string> ReverseNames::namesBy(const std::vector<Ipv4>& addresses,
                                                   Clock::time_point deadline) const
{
    auto locked = state_->lookups.lock();
    locked.waitUntil(deadline, [&](const Lookups& now) {
        for (const Ipv4 address : addresses)
            if (now.cache.awaited(address))
                return false;
        return true;
    });
    std::map<Ipv4, std::string> found;
    for (const Ipv4 address : addresses)
        if (std::optional<std::string> name = locked->cache.name(address))
            found.emplace(address, std::move(*name));
    return found;
}

ReverseNames::Resolve ReverseNames::DefaultResolve()
{
    return [](Ipv4 address) { return ReverseName(address); };
}
