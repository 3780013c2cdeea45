#include "session/FoundCopies.h"

#include "dnssd/AnnouncedCopy.h"

#include <algorithm>

bool FoundCopies::makeRoom(bool forKept)
{
    if (rows_.size() < MaxCopies)
        return true;
    if (!othersByAge_.empty()) {
        rows_.erase(othersByAge_.front());
        othersByAge_.pop_front();
        return true;
    }
    if (!forKept)
        return false;
    // An answer to this press takes the place of a copy that answered only an earlier
    // one: a flood within a press's wait leaves the copies that answered it before.
    for (auto age = keptByAge_.begin(); age != keptByAge_.end(); ++age) {
        const Entry& entry = rows_.at(*age);
        if (!entry.row.copy.own && entry.answeredPress != press_) {
            rows_.erase(*age);
            keptByAge_.erase(age);
            return true;
        }
    }
    return false;
}

std::map<Ipv4, FoundCopies::Entry>::iterator FoundCopies::add(Row row)
{
    const Ipv4 address = row.copy.address;
    std::list<Ipv4>& ages = agesOf(row);
    return rows_.emplace(address, Entry{std::move(row), ages.insert(ages.end(), address), 0, made_++}).first;
}

bool FoundCopies::heard(std::string_view answer, Ipv4 source, const HostAddresses& host, Clock::time_point at,
                        std::time_t wallClock)
{
    if (!CouldBeCopy(source, host.interfaces))
        return false;
    const std::lock_guard lock(mutex_);
    const bool answersPress = pressedAt_ && at >= *pressedAt_ && at - *pressedAt_ <= pressWait_;
    const std::string_view named = answer.substr(0, answer.find(':'));
    auto entry = rows_.find(source);
    const bool first = entry == rows_.end();
    if (first) {
        const FoundCopy copy = SeenFromHere(source, named, {}, host.interfaces);
        const bool kept = answersPress || copy.own;
        if (!makeRoom(kept))
            return false;
        entry = add(Row{copy, 0, std::nullopt, kept});
    } else if (answersPress && !entry->second.row.answeredHere) {
        othersByAge_.erase(entry->second.age);
        entry->second.row.answeredHere = true;
        entry->second.age = keptByAge_.insert(keptByAge_.end(), source);
    } else {
        std::list<Ipv4>& ages = agesOf(entry->second.row);
        ages.splice(ages.end(), ages, entry->second.age);
    }
    Row& row = entry->second.row;
    if (!row.copy.answered())
        TakeAnswer(row.copy, SeenFromHere(source, named, {}, host.interfaces));
    row.lastAnswered = wallClock;
    if (answersPress && entry->second.answeredPress != press_) {
        entry->second.answeredPress = press_;
        row.roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(at - *pressedAt_);
    }
    return first;
}

std::optional<FoundCopy> FoundCopies::announced(const AnnouncedCopy& record, const HostAddresses& host)
{
    std::optional<FoundCopy> copy = SeenByRecord(record, host.interfaces);
    if (!copy)
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    if (const auto entry = rows_.find(record.address); entry != rows_.end()) {
        TakeRecord(entry->second.row.copy, record);
        return std::nullopt;
    }
    if (!makeRoom(copy->own))
        return std::nullopt;
    add(Row{*copy, 0, std::nullopt, copy->own});
    return copy;
}

std::vector<Ipv4> FoundCopies::pastTheRouters() const
{
    const std::lock_guard lock(mutex_);
    std::vector<Ipv4> addresses;
    for (const auto& [address, entry] : rows_)
        if (entry.row.copy.via.dnsSd && entry.row.copy.heardOn.empty() && !entry.row.copy.own)
            addresses.push_back(address);
    return addresses;
}

void FoundCopies::pressed(Clock::time_point at, Clock::duration wait)
{
    const std::lock_guard lock(mutex_);
    pressedAt_ = at;
    pressWait_ = wait;
    ++press_;
}

std::vector<FoundCopies::Row> FoundCopies::rows(Clock::time_point now) const
{
    const std::lock_guard lock(mutex_);
    const bool waitOver = pressedAt_ && now - *pressedAt_ > pressWait_;
    std::vector<Row> rows;
    rows.reserve(rows_.size());
    for (const auto& [address, entry] : rows_) {
        rows.push_back(entry.row);
        rows.back().missedLatest = waitOver && entry.answeredPress != press_;
    }
    return rows;
}

std::vector<FoundCopy> FoundCopies::answersToThePress() const
{
    const std::lock_guard lock(mutex_);
    std::vector<const Entry*> found;
    for (const auto& [address, entry] : rows_)
        if ((press_ > 0 && entry.answeredPress == press_) || !entry.row.copy.answered())
            found.push_back(&entry);
    std::sort(found.begin(), found.end(), [](const Entry* a, const Entry* b) { return a->heardAs < b->heardAs; });
    std::vector<FoundCopy> copies;
    copies.reserve(found.size());
    for (const Entry* entry : found) {
        copies.push_back(entry->row.copy);
        copies.back().after = entry->row.roundTrip.value_or(std::chrono::milliseconds(0));
    }
    return copies;
}
