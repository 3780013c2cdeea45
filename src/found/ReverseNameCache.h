#pragma once

#include "net/HostLookup.h"
#include "net/Ipv4.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

// How long what a reverse look-up found is kept, and how fast and how many at once
// new ones start (see ReverseNameCache).
struct ReverseNameLimits {
    using Clock = std::chrono::steady_clock;
    Clock::duration keepName = std::chrono::minutes(10);
    Clock::duration keepNoName = std::chrono::minutes(5);
    Clock::duration firstRetry = std::chrono::seconds(5);
    Clock::duration longestRetry = std::chrono::minutes(2);
    double burst = 128;      // look-ups started at once
    double perSecond = 16;   // then
    std::size_t inFlight = 64;
    std::size_t queued = 256;
    std::size_t known = 4096; // addresses remembered, those waiting or asked included
    // Longer names (a hosts file takes any) are cut to this many bytes, at a character.
    std::size_t longestName = 253;
};

// Which reverse look-ups to make and what they found, so that no flood of sources turns
// into a flood of queries: what was found is kept for a while (a name, that there is
// none, each for its own time), one that failed is asked again after a back-off that
// doubles, and new look-ups start at a bounded rate (a burst, then a steady rate) and
// a bounded number at once. Time is the caller's; so is the locking.
class ReverseNameCache {
public:
    using Clock = std::chrono::steady_clock;

    using Limits = ReverseNameLimits;

    explicit ReverseNameCache(Limits limits = {});

    const Limits& limits() const noexcept { return limits_; }

    // `address` is wanted now: queued for a look-up unless what is known of it still
    // holds, or it is under way. Addresses that answered this side come `first`: ahead
    // of the rest, taking a slot of theirs when the queue is full.
    void want(Ipv4 address, bool first, Clock::time_point now);
    // The look-up to start now, if any may: one queued, a slot free, the rate willing.
    std::optional<Ipv4> start(Clock::time_point now);
    // When start() may next give one, if the queue holds any: max() when none waits or
    // every slot is taken.
    Clock::time_point nextStart(Clock::time_point now) const;
    // What the look-up that start() gave found.
    void answered(Ipv4 address, const ReverseLookup& answer, Clock::time_point now);

    // The name last found, kept while a look-up of it is under way again.
    std::optional<std::string> name(Ipv4 address) const;
    // Queued or under way, and never answered yet: worth waiting for.
    bool awaited(Ipv4 address) const;

    std::size_t queued() const noexcept { return queue_.size(); }
    std::size_t inFlight() const noexcept { return inFlight_; }
    std::size_t known() const noexcept { return entries_.size(); }

private:
    enum class State { Queued, Asking, Settled };
    struct Entry {
        State state = State::Queued;
        bool first = false;    // queued ahead of the rest
        bool answered = false; // once at least
        std::optional<std::string> name;
        Clock::time_point renewAt{};
        Clock::duration retry{};
        std::list<std::uint32_t>::iterator age;
    };
    void refill(Clock::time_point now);
    bool makeRoom();
    bool queue(std::uint32_t key, bool first);

    Limits limits_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::list<std::uint32_t> byAge_; // wanted longest ago first
    std::deque<std::uint32_t> queue_; // those that come first, then the rest
    std::size_t firstQueued_ = 0;
    std::size_t inFlight_ = 0;
    double tokens_;
    Clock::time_point refilled_{};
};
