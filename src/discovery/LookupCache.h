#pragma once

#include "net/Ipv4.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What host-name look-ups found, found-nothing included, for a while: a name asked for
// again and again costs one query. Names that differ only in case are one name.
class LookupCache {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        Clock::duration keepFound = std::chrono::seconds(60);
        Clock::duration keepNotFound = std::chrono::seconds(10);
        std::size_t capacity = 1024;
    };

    LookupCache() = default;
    explicit LookupCache(Limits limits);

    // What a look-up of a name found: its address, or that it has none.
    struct Known {
        std::optional<Ipv4> address;
    };
    // Empty when the name is not known (or no longer).
    std::optional<Known> find(std::string_view name, Clock::time_point now) const;
    // When full, expired entries go first, then any one.
    void store(std::string_view name, std::optional<Ipv4> address, Clock::time_point now);

    std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::optional<Ipv4> address;
        Clock::time_point expires;
    };
    Limits limits_;
    std::unordered_map<std::string, Entry> entries_;
};
