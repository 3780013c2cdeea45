#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>

// Token buckets: one per key (a destination, a source) and one for all keys, with a
// bounded table of keys so that a sweep of keys cannot grow it without limit.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        double keyBurst;
        double keyPerSecond;
        double overallBurst;
        double overallPerSecond;
        std::size_t trackedKeys;
    };

    explicit RateLimiter(Limits limits);

    // Spends a token of the key's bucket and of the overall one when, and only when,
    // both have one.
    bool admit(std::uint32_t key, Clock::time_point now);
    // The two apart, for whoever shares the overall rate out itself.
    bool admitKey(std::uint32_t key, Clock::time_point now);
    bool admitOverall(Clock::time_point now);
    // When the overall bucket next holds a token.
    Clock::time_point overallReadyAt(Clock::time_point now);

    std::size_t trackedKeys() const noexcept { return buckets_.size(); }

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    static void refill(Bucket& bucket, double burst, double perSecond, Clock::time_point now);
    bool roomFor(std::uint32_t key, Clock::time_point now);

    Limits limits_;
    Bucket overall_;
    std::unordered_map<std::uint32_t, Bucket> buckets_;
};
