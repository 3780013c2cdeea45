#include "found/ReverseNames.h"

#include "net/HostLookup.h"

#include <condition_variable>
#include <deque>
#include <mutex>

// Shared with the threads, which may outlive the owner while stuck in the resolver.
struct ReverseNames::State {
    Resolve resolve;
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<Ipv4> waiting;
    std::map<Ipv4, std::optional<std::string>> asked; // none yet: not answered
    std::map<Ipv4, std::string> found;
    std::size_t idle = 0;   // threads waiting for an address to look up
    bool closing = false;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            answered.wait(lock, [&] { return closing || !waiting.empty(); });
            --idle;
            if (closing)
                return;
            const Ipv4 address = waiting.front();
            waiting.pop_front();
            lock.unlock();
            std::optional<std::string> name = resolve(address);
            lock.lock();
            if (name && name->size() > MaxName)
                name->resize(MaxName);
            if (name && !name->empty())
                found[address] = *name;
            asked[address] = name.value_or(std::string());
            answered.notify_all();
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
    const std::lock_guard lock(state_->mutex);
    if (state_->closing || state_->asked.size() >= MaxAsked || !state_->asked.try_emplace(address).second)
        return;
    state_->waiting.push_back(address);
    state_->answered.notify_all();
    // Under the lock: any thread may ask. The new thread waits for it to take the first.
    if (state_->idle < state_->waiting.size() && threads_.size() < MaxParallel)
        threads_.emplace_back([state = state_] { state->run(); },
                              [state = state_] {
                                  std::lock_guard held(state->mutex);
                                  state->closing = true;
                                  state->answered.notify_all();
                              });
}

void ReverseNames::forget(Ipv4 address)
{
    const std::lock_guard lock(state_->mutex);
    if (const auto asked = state_->asked.find(address); asked != state_->asked.end() && asked->second) {
        state_->asked.erase(asked);
        state_->found.erase(address);
    }
}

std::map<Ipv4, std::string> ReverseNames::namesBy(Clock::time_point deadline) const
{
    std::unique_lock lock(state_->mutex);
    state_->answered.wait_until(lock, deadline, [&] {
        for (const auto& [address, answer] : state_->asked)
            if (!answer)
                return false;
        return true;
    });
    return state_->found;
}

ReverseNames::Resolve ReverseNames::DefaultResolve()
{
    return [](Ipv4 address) { return ReverseName(address); };
}
