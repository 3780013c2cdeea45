/*
 * Compares each round's answers with the copies already known and reports the differences. The
 * state lasts from one call to the next, so call it once per round, also when nobody answered:
 * absences are counted only here.
 */
#include "found/WatchedCopies.h"

#include <set>

std::vector<WatchedCopies::Change> WatchedCopies::round(const std::vector<FoundCopy>& answered)
{
    std::vector<Change> changes;
    std::set<Ipv4> heard;
    for (const FoundCopy& copy : answered) {
        heard.insert(copy.address);
        auto [entry, isNew] = known_.try_emplace(copy.address, Known{copy, 0});
        if (isNew) {
            changes.push_back({Change::Kind::Appeared, copy});
        } else {
            // Takes the newest answer and sets the missed count back to 0, so only consecutive
            // misses add up.
            entry->second = Known{copy, 0};
        }
    }
    for (auto entry = known_.begin(); entry != known_.end();) {
        // The count rises only for copies not heard: the first miss makes it 1 and the copy stays,
        // the second makes it 2 and it goes.
        if (!heard.contains(entry->first) && ++entry->second.missed >= RoundsMissedToGo) {
            changes.push_back({Change::Kind::Gone, entry->second.copy});
            entry = known_.erase(entry);
        } else {
            ++entry;
        }
    }
    return changes;
}

const char* EventName(WatchedCopies::Change::Kind kind)
{
    return kind == WatchedCopies::Change::Kind::Appeared ? "appeared" : "gone";
}
