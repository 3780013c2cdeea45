#include "found/ReverseNames.h"

#include "net/HostLookup.h"
#include "text/Utf8Prefix.h"
#include "thread/Monitor.h"

#include <deque>

namespace {
struct Lookups {
    std::deque<Ipv4> waiting;
    std::map<Ipv4, std::optional<std::string>> asked; // none yet: not answered
    std::map<Ipv4, std::string> found;
    std::size_t idle = 0; // threads waiting for an address to look up
    bool closing = false;
};
} // namespace

// Shared with the threads, which may outlive the owner while stuck in the resolver.
struct ReverseNames::State {
    Resolve resolve;
    Monitor<Lookups> lookups;

    void run()
    {
        auto locked = lookups.lock();
        for (;;) {
            ++locked->idle;
            locked.wait([](const Lookups& now) { return now.closing || !now.waiting.empty(); });
            --locked->idle;
            if (locked->closing)
                return;
            const Ipv4 address = locked->waiting.front();
            locked->waiting.pop_front();
            std::optional<std::string> name = locked.without([&] { return resolve(address); });
            if (name)
                name->resize(Utf8Prefix(*name, MaxName).size());
            if (name && !name->empty())
                locked->found[address] = *name;
            locked->asked[address] = name.value_or(std::string());
            locked.changed();
        }
    }
};

ReverseNames::ReverseNames(Resolve resolve)
    : state_(std::make_shared<State>())
{
    state_->resolve = std::move(resolve);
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

void ReverseNames::ask(Ipv4 address)
{
    auto locked = state_->lookups.lock();
    if (locked->closing || locked->asked.size() >= MaxAsked || !locked->asked.try_emplace(address).second)
        return;
    locked->waiting.push_back(address);
    locked.changed();
    // Under the lock: any thread may ask. The new thread waits for it to take the first.
    if (locked->idle < locked->waiting.size() && threads_.size() < MaxParallel)
        threads_.emplace_back([state = state_] { state->run(); },
                              [state = state_] {
                                  state->lookups.change([](Lookups& now) { now.closing = true; });
                              });
}

void ReverseNames::forget(Ipv4 address)
{
    auto locked = state_->lookups.lock();
    if (const auto asked = locked->asked.find(address); asked != locked->asked.end() && asked->second) {
        locked->asked.erase(asked);
        locked->found.erase(address);
    }
}

std::map<Ipv4, std::string> ReverseNames::namesBy(Clock::time_point deadline) const
{
    auto locked = state_->lookups.lock();
    locked.waitUntil(deadline, [](const Lookups& now) {
        for (const auto& [address, answer] : now.asked)
            if (!answer)
                return false;
        return true;
    });
    return locked->found;
}

ReverseNames::Resolve ReverseNames::DefaultResolve()
{
    return [](Ipv4 address) { return ReverseName(address); };
}
