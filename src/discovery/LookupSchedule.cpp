/*
 * Holds the queued look-ups and those under way, and picks whose turn is next. next() offers a
 * pointer into the queue, which the caller hands to start() or skip() before anything else is
 * erased from it. start() moves the job to the under-way list, where it stays until returned()
 * removes it by source. The caller must ask hasPlace() itself, since start() does not check.
 */
#include "discovery/LookupSchedule.h"

#include <algorithm>

LookupSchedule::LookupSchedule(Limits limits)
    : limits_(limits)
{
}

void LookupSchedule::enqueue(Job job)
{
    queue_.push_back(std::move(job));
}

std::vector<LookupSchedule::Job> LookupSchedule::dropExpired(Clock::time_point now)
{
    std::vector<Job> expired;
    std::erase_if(queue_, [&](Job& job) {
        // A job is still good at its exact deadline, the same boundary hasPlace() uses.
        if (now <= job.deadline)
            return false;
        expired.push_back(std::move(job));
        return true;
    });
    if (!expired.empty())
        forgetIdleSources();
    return expired;
}

bool LookupSchedule::hasPlace(Clock::time_point now) const
{
    // A look-up that has returned counts no more, whether or not its thread has ended:
    // nobody would say when that happened.
    const auto withinDeadline = std::size_t(
        std::count_if(underWay_.begin(), underWay_.end(), [&](const UnderWay& u) { return now <= u.deadline; }));
    // With limits of, say, 4 and 16, four hung look-ups past their deadline give up their places,
    // but sixteen unreturned ones block any start.
    return withinDeadline < limits_.withinDeadline && underWay_.size() < limits_.underWay;
}

bool LookupSchedule::busy(Ipv4 source) const
{
    return std::any_of(underWay_.begin(), underWay_.end(), [&](const UnderWay& u) { return u.source == source; });
}

const LookupSchedule::Job* LookupSchedule::next() const
{
    const Job* best = nullptr;
    std::uint64_t bestTurn = 0;
    for (const Job& job : queue_) {
        if (busy(job.source))
            continue;
        const auto turn = lastTurn_.find(job.source.value);
        // Turns count from 1, so 0 puts a source without a recorded turn ahead of those that have
        // one.
        const std::uint64_t last = turn == lastTurn_.end() ? 0 : turn->second;
        if (!best || last < bestTurn) {
            best = &job;
            bestTurn = last;
        }
    }
    return best;
}

void LookupSchedule::take(const Job& job)
{
    // Compares addresses, not contents, so a copy of the queued job would not be found.
    const auto at = std::find_if(queue_.begin(), queue_.end(), [&](const Job& queued) { return &queued == &job; });
    if (at != queue_.end())
        queue_.erase(at);
}

LookupSchedule::Job LookupSchedule::start(const Job& job)
{
    // Copied first, because take() erases the element that job refers to.
    Job started = job;
    lastTurn_[started.source.value] = ++turns_;
    underWay_.push_back({started.source, started.deadline});
    take(job);
    return started;
}

void LookupSchedule::skip(const Job& job)
{
    take(job);
    forgetIdleSources();
}

void LookupSchedule::returned(Ipv4 source)
{
    std::erase_if(underWay_, [&](const UnderWay& u) { return u.source == source; });
    forgetIdleSources();
}

LookupSchedule::Clock::time_point LookupSchedule::nextPlaceFreed(Clock::time_point now) const
{
    auto until = Clock::time_point::max();
    // The extra millisecond lands past the deadline, since a look-up still holds its place at the
    // deadline itself.
    for (const UnderWay& u : underWay_)
        if (u.deadline >= now)
            until = std::min(until, u.deadline + std::chrono::milliseconds(1));
    return until;
}

// A source with nothing queued or under way has no turn to keep.
void LookupSchedule::forgetIdleSources()
{
    std::erase_if(lastTurn_, [&](const auto& entry) {
        const auto of = [&](Ipv4 source) { return source.value == entry.first; };
        return std::none_of(queue_.begin(), queue_.end(), [&](const Job& j) { return of(j.source); }) &&
               std::none_of(underWay_.begin(), underWay_.end(), [&](const UnderWay& u) { return of(u.source); });
    });
}
