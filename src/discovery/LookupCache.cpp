/*
 * Keeps look-up results under lower-cased names, each with an expiry that store() sets and find()
 * checks. find() leaves expired entries in place; they go only when store() needs room for a new
 * name or overwrites them.
 */
#include "discovery/LookupCache.h"

#include <algorithm>
#include <cctype>

namespace {

// Names differ only in case for the resolver too.
std::string Key(std::string_view name)
{
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

} // namespace

LookupCache::LookupCache(Limits limits)
    : limits_(limits)
{
}

std::optional<LookupCache::Known> LookupCache::find(std::string_view name, Clock::time_point now) const
{
    const auto it = entries_.find(Key(name));
    if (it == entries_.end() || it->second.expires <= now)
        return std::nullopt;
    return Known{it->second.address};
}

void LookupCache::store(std::string_view name, std::optional<Ipv4> address, Clock::time_point now)
{
    // With no capacity, the eviction below would erase begin() of an empty map.
    if (limits_.capacity == 0)
        return;
    std::string key = Key(name);
    // Overwriting a known name adds no entry, so a full cache evicts nothing for it.
    if (entries_.size() >= limits_.capacity && !entries_.contains(key)) {
        std::erase_if(entries_, [&](const auto& entry) { return entry.second.expires <= now; });
        if (entries_.size() >= limits_.capacity)
            entries_.erase(entries_.begin());
    }
    entries_[std::move(key)] = {address, now + (address ? limits_.keepFound : limits_.keepNotFound)};
}
