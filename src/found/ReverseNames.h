#pragma once

#include "net/Ipv4.h"
#include "thread/StoppableThread.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Host names of found copies by reverse look-up through the system's resolver, each
// asked as soon as its copy is heard, several at once. A resolver that never answers
// holds up nothing: what is not named by the time it is wanted is left out, and a
// thread stuck in it is let go to end on its own.
class ReverseNames {
public:
    using Resolve = std::function<std::optional<std::string>(Ipv4)>;
    using Clock = StoppableThread::Clock;

    // Longer names (a hosts file takes any) are cut to at most this many bytes, at a
    // character.
    static constexpr std::size_t MaxName = 253;
    // Look-ups at once; more wait their turn. A flood of sources costs no more threads.
    static constexpr std::size_t MaxParallel = 64;
    // At most this many addresses are asked about; the list they are for holds no more.
    static constexpr std::size_t MaxAsked = 1024;

    explicit ReverseNames(Resolve resolve = DefaultResolve());
    ~ReverseNames();
    ReverseNames(const ReverseNames&) = delete;
    ReverseNames& operator=(const ReverseNames&) = delete;

    // Starts a look-up of `address` unless one was asked for already. Any thread.
    void ask(Ipv4 address);
    // Lets go of what was found for `address`, so that another may be asked about in its
    // place and `address` asked about again. One still being looked up stays.
    void forget(Ipv4 address);
    // Waits until every address asked about is answered or `deadline` passes, and
    // returns the names found (addresses with none, or not answered yet, left out).
    std::map<Ipv4, std::string> namesBy(Clock::time_point deadline) const;
    // The names found so far, without waiting.
    std::map<Ipv4, std::string> names() const { return namesBy(Clock::time_point::min()); }

    static Resolve DefaultResolve();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<StoppableThread> threads_;
};
