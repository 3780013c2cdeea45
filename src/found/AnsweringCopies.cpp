/*
 * Keeps a bounded table of answering copies, with a list of their addresses ordered by last
 * answer. Both hold the same addresses, and each entry keeps an iterator to its place in the list,
 * so moving or evicting a copy needs no search of the list. One mutex covers all of it.
 */
#include "found/AnsweringCopies.h"

#include <utility>

void AnsweringCopies::heard(std::string_view answer, Ipv4 source, const HostAddresses& host, Clock::time_point at,
                            std::time_t wallClock)
{
    if (!CouldBeCopy(source, host.interfaces))
        return;
    const std::lock_guard lock(mutex_);
    auto entry = rows_.find(source);
    if (entry == rows_.end()) {
        if (rows_.size() >= MaxRows) {
            const Ipv4 oldest = byAge_.front();
            byAge_.pop_front();
            rows_.erase(oldest);
            // Bounded as well, in case nobody collects the dropped addresses.
            if (dropped_.size() < MaxRows)
                dropped_.push_back(oldest);
        }
        const FoundCopy copy = SeenFromHere(source, answer.substr(0, answer.find(':')), {}, host.interfaces);
        entry = rows_.emplace(source, Entry{Row{copy, 0, std::nullopt}, byAge_.insert(byAge_.end(), source)}).first;
    } else {
        // Splicing moves the node without invalidating the iterator kept in the entry.
        byAge_.splice(byAge_.end(), byAge_, entry->second.age);
    }
    Row& row = entry->second.row;
    row.lastAnswered = wallClock;
    // Only a copy's first answer to a press is timed: answers 40 ms and 90 ms after it leave 40
    // ms.
    if (pressedAt_ && at - *pressedAt_ <= LongestRoundTrip && entry->second.answeredPress != press_) {
        entry->second.answeredPress = press_;
        row.roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(at - *pressedAt_);
    }
}

void AnsweringCopies::pressed(Clock::time_point at)
{
    const std::lock_guard lock(mutex_);
    pressedAt_ = at;
    ++press_;
}

std::vector<AnsweringCopies::Row> AnsweringCopies::rows() const
{
    const std::lock_guard lock(mutex_);
    std::vector<Row> rows;
    rows.reserve(rows_.size());
    for (const auto& [address, entry] : rows_)
        rows.push_back(entry.row);
    return rows;
}

std::vector<Ipv4> AnsweringCopies::takeDropped()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(dropped_, {});
}
