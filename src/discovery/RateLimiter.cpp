/*
 * Admits or refuses events by token buckets that are refilled lazily: no timer runs, and a bucket
 * is credited for the elapsed time when a call next looks at it. Refills add fractions, but a
 * spend needs one whole token. The caller passes the time in, and nothing here locks, so calls on
 * one object must not overlap.
 */
#include "discovery/RateLimiter.h"

#include <algorithm>
#include <iterator>

RateLimiter::RateLimiter(Limits limits)
    : limits_(limits)
    , overall_{limits.overallBurst, Clock::time_point{}}
{
}

void RateLimiter::refill(Bucket& bucket, double burst, double perSecond, Clock::time_point now)
{
    // A time no later than the last update changes nothing, so no stretch of time is credited
    // twice.
    if (now > bucket.updated) {
        const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        bucket.tokens = std::min(burst, bucket.tokens + elapsed * perSecond);
        bucket.updated = now;
    }
}

bool RateLimiter::roomFor(std::uint32_t key, Clock::time_point now)
{
    // Only a new key needs room: one already in the table is served even when the table is full.
    if (buckets_.size() >= limits_.trackedKeys && !buckets_.contains(key)) {
        // A refilled bucket says no more than a missing one, so those can go.
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            refill(it->second, limits_.keyBurst, limits_.keyPerSecond, now);
            it = it->second.tokens >= limits_.keyBurst ? buckets_.erase(it) : std::next(it);
        }
        if (buckets_.size() >= limits_.trackedKeys)
            return false;
    }
    return true;
}

bool RateLimiter::admit(std::uint32_t key, Clock::time_point now)
{
    refill(overall_, limits_.overallBurst, limits_.overallPerSecond, now);
    // The overall bucket is tested first because admitKey() spends: the other way round, an
    // overall refusal would still cost the key a token.
    if (overall_.tokens < 1 || !admitKey(key, now))
        return false;
    overall_.tokens -= 1;
    return true;
}

bool RateLimiter::admitKey(std::uint32_t key, Clock::time_point now)
{
    if (!roomFor(key, now))
        return false;
    auto [entry, added] = buckets_.try_emplace(key, Bucket{limits_.keyBurst, now});
    Bucket& bucket = entry->second;
    refill(bucket, limits_.keyBurst, limits_.keyPerSecond, now);
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

bool RateLimiter::admitOverall(Clock::time_point now)
{
    refill(overall_, limits_.overallBurst, limits_.overallPerSecond, now);
    if (overall_.tokens < 1)
        return false;
    overall_.tokens -= 1;
    return true;
}

RateLimiter::Clock::time_point RateLimiter::overallReadyAt(Clock::time_point now)
{
    refill(overall_, limits_.overallBurst, limits_.overallPerSecond, now);
    if (overall_.tokens >= 1)
        return now;
    if (limits_.overallPerSecond <= 0)
        return Clock::time_point::max();
    // With 0.25 tokens and 0.5 a second, the missing 0.75 takes 1.5 s. Rounding up keeps the time
    // from falling a tick before the token is there.
    const std::chrono::duration<double> wait((1 - overall_.tokens) / limits_.overallPerSecond);
    return now + std::chrono::ceil<Clock::duration>(wait);
}
