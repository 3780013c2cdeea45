#include "found/ReverseNameCache.h"

#include "text/Utf8Prefix.h"

#include <algorithm>

ReverseNameCache::ReverseNameCache(Limits limits)
    : limits_(limits)
    , tokens_(limits.burst)
{
}

void ReverseNameCache::want(Ipv4 address, bool first, Clock::time_point now)
{
    const std::uint32_t key = address.value;
    if (const auto known = entries_.find(key); known != entries_.end()) {
        Entry& entry = known->second;
        byAge_.splice(byAge_.end(), byAge_, entry.age);
        if (entry.state == State::Settled && now >= entry.renewAt)
            queue(key, first);
        return;
    }
    if (!makeRoom())
        return;
    Entry& entry = entries_[key];
    entry.age = byAge_.insert(byAge_.end(), key);
    if (!queue(key, first)) {
        byAge_.erase(entry.age);
        entries_.erase(key);
    }
}

// The entry asked about longest ago that nothing waits for goes.
bool ReverseNameCache::makeRoom()
{
    if (entries_.size() < limits_.known)
        return true;
    for (auto key = byAge_.begin(); key != byAge_.end(); ++key) {
        if (entries_.at(*key).state == State::Settled) {
            entries_.erase(*key);
            byAge_.erase(key);
            return true;
        }
    }
    return false;
}

bool ReverseNameCache::queue(std::uint32_t key, bool first)
{
    if (queue_.size() >= limits_.queued) {
        if (!first || firstQueued_ == queue_.size())
            return false;
        // The last of the rest gives its slot up, and is asked for again when wanted.
        const std::uint32_t displaced = queue_.back();
        queue_.pop_back();
        Entry& gone = entries_.at(displaced);
        if (gone.answered) {
            gone.state = State::Settled;
        } else {
            byAge_.erase(gone.age);
            entries_.erase(displaced);
        }
    }
    Entry& entry = entries_.at(key);
    entry.state = State::Queued;
    entry.first = first;
    if (first) {
        queue_.insert(queue_.begin() + std::ptrdiff_t(firstQueued_), key);
        ++firstQueued_;
    } else {
        queue_.push_back(key);
    }
    return true;
}

void ReverseNameCache::refill(Clock::time_point now)
{
    if (now > refilled_) {
        const double elapsed = std::chrono::duration<double>(now - refilled_).count();
        tokens_ = std::min(limits_.burst, tokens_ + elapsed * limits_.perSecond);
        refilled_ = now;
    }
}

std::optional<Ipv4> ReverseNameCache::start(Clock::time_point now)
{
    refill(now);
    if (queue_.empty() || inFlight_ >= limits_.inFlight || tokens_ < 1)
        return std::nullopt;
    const std::uint32_t key = queue_.front();
    queue_.pop_front();
    Entry& entry = entries_.at(key);
    if (entry.first)
        --firstQueued_;
    entry.state = State::Asking;
    tokens_ -= 1;
    ++inFlight_;
    return Ipv4{key};
}

ReverseNameCache::Clock::time_point ReverseNameCache::nextStart(Clock::time_point now) const
{
    if (queue_.empty() || inFlight_ >= limits_.inFlight)
        return Clock::time_point::max();
    const double elapsed = now > refilled_ ? std::chrono::duration<double>(now - refilled_).count() : 0.0;
    const double tokens = std::min(limits_.burst, tokens_ + elapsed * limits_.perSecond);
    if (tokens >= 1)
        return now;
    return now + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>((1 - tokens) / limits_.perSecond));
}

void ReverseNameCache::answered(Ipv4 address, const ReverseLookup& answer, Clock::time_point now)
{
    const auto known = entries_.find(address.value);
    if (known == entries_.end() || known->second.state != State::Asking)
        return;
    --inFlight_;
    Entry& entry = known->second;
    entry.state = State::Settled;
    entry.answered = true;
    const std::string_view name = Utf8Prefix(answer.name, limits_.longestName);
    if (answer.outcome == ReverseLookup::Outcome::Failed) {
        entry.retry = entry.retry == Clock::duration::zero() ? limits_.firstRetry
                                                             : std::min(entry.retry * 2, limits_.longestRetry);
        entry.renewAt = now + entry.retry;
        return;
    }
    entry.retry = Clock::duration::zero();
    // An empty name is none.
    if (answer.outcome == ReverseLookup::Outcome::Named && !name.empty()) {
        entry.name = std::string(name);
        entry.renewAt = now + limits_.keepName;
    } else {
        entry.name.reset();
        entry.renewAt = now + limits_.keepNoName;
    }
}

std::optional<std::string> ReverseNameCache::name(Ipv4 address) const
{
    const auto known = entries_.find(address.value);
    return known == entries_.end() ? std::nullopt : known->second.name;
}

bool ReverseNameCache::awaited(Ipv4 address) const
{
    const auto known = entries_.find(address.value);
    return known != entries_.end() && known->second.state != State::Settled && !known->second.answered;
}
