#pragma once

#include "net/Ipv4.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// Which queued host-name look-up starts next, and whether one may start now. A look-up
// holds a thread for as long as the resolver takes, so they are few and shared fairly:
// one at a time per source; at most `withinDeadline` within their deadline (one past it
// gives its slot up, though its thread runs on) and `underWay` not yet returned, hung
// ones included; the next turn to the source that waited longest for one, so that with
// k sources asking each has about a k-th of the look-ups. Time is the caller's; so is
// the locking.
class LookupSchedule {
public:
    using Clock = std::chrono::steady_clock;

    struct Job {
        std::string name;
        Ipv4 source;
        Clock::time_point deadline;
    };
    struct Limits {
        std::size_t withinDeadline; // look-ups started that have not passed their deadline
        std::size_t underWay;       // look-ups not yet returned, hung ones included
        std::size_t queueCapacity;
    };

    explicit LookupSchedule(Limits limits);

    bool full() const noexcept { return queue_.size() >= limits_.queueCapacity; }
    void enqueue(Job job);
    // Takes out, and returns, the jobs that waited past their deadline.
    std::vector<Job> dropExpired(Clock::time_point now);

    // Whether a look-up may start now.
    bool hasPlace(Clock::time_point now) const;
    // The queued job whose turn it is, if any: of a source with no look-up under way,
    // the one that waited longest for a turn, in the order queued among equals.
    const Job* next() const;
    // Takes `job`, which next() gave, out of the queue as started.
    Job start(const Job& job);
    // Takes `job`, which next() gave, out of the queue unstarted (answered otherwise).
    void skip(const Job& job);
    // The look-up for `source` has returned: its slot is free at once.
    void returned(Ipv4 source);
    // When a look-up under way passes its deadline and so frees its slot; max() if none.
    Clock::time_point nextPlaceFreed(Clock::time_point now) const;

    std::size_t queued() const noexcept { return queue_.size(); }
    std::size_t resolving() const noexcept { return underWay_.size(); }

private:
    struct UnderWay {
        Ipv4 source;
        Clock::time_point deadline;
    };
    bool busy(Ipv4 source) const;
    void take(const Job& job);
    void forgetIdleSources();

    const Limits limits_;
    std::deque<Job> queue_;
    std::vector<UnderWay> underWay_; // one per source at most, until it returns
    // When each waiting source last had a turn (a count, not a time).
    std::unordered_map<std::uint32_t, std::uint64_t> lastTurn_;
    std::uint64_t turns_ = 0;
};
