#include "found/AnsweringCopies.h"

#include "dnssd/AnnouncedCopy.h"

bool AnsweringCopies::makeRoom(bool forKept)
{
    if (rows_.size() < MaxRows)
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

void AnsweringCopies::heard(std::string_view answer, Ipv4 source, const HostAddresses& host, Clock::time_point at,
                            std::time_t wallClock)
{
    if (!CouldBeCopy(source, host.interfaces))
        return;
    const std::lock_guard lock(mutex_);
    const bool answersPress = pressedAt_ && at >= *pressedAt_ && at - *pressedAt_ <= PressWait;
    auto entry = rows_.find(source);
    if (entry == rows_.end()) {
        const FoundCopy copy = SeenFromHere(source, answer.substr(0, answer.find(':')), {}, host.interfaces);
        const bool kept = answersPress || copy.own;
        if (!makeRoom(kept))
            return;
        Row row{copy, 0, std::nullopt, kept};
        std::list<Ipv4>& ages = agesOf(row);
        entry = rows_.emplace(source, Entry{std::move(row), ages.insert(ages.end(), source)}).first;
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
        TakeAnswer(row.copy, SeenFromHere(source, answer.substr(0, answer.find(':')), {}, host.interfaces));
    row.lastAnswered = wallClock;
    if (answersPress && entry->second.answeredPress != press_) {
        entry->second.answeredPress = press_;
        row.roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(at - *pressedAt_);
    }
}

void AnsweringCopies::announced(const AnnouncedCopy& record, const HostAddresses& host)
{
    std::optional<FoundCopy> copy = SeenByRecord(record, host.interfaces);
    if (!copy)
        return;
    const std::lock_guard lock(mutex_);
    if (const auto entry = rows_.find(record.address); entry != rows_.end()) {
        TakeRecord(entry->second.row.copy, record);
        return;
    }
    if (!makeRoom(copy->own))
        return;
    Row row{*copy, 0, std::nullopt, copy->own};
    std::list<Ipv4>& ages = agesOf(row);
    rows_.emplace(record.address, Entry{std::move(row), ages.insert(ages.end(), record.address)});
}

std::vector<Ipv4> AnsweringCopies::pastTheRouters() const
{
    const std::lock_guard lock(mutex_);
    std::vector<Ipv4> addresses;
    for (const auto& [address, entry] : rows_)
        if (entry.row.copy.via.dnsSd && entry.row.copy.heardOn.empty() && !entry.row.copy.own)
            addresses.push_back(address);
    return addresses;
}

void AnsweringCopies::pressed(Clock::time_point at)
{
    const std::lock_guard lock(mutex_);
    pressedAt_ = at;
    ++press_;
}

std::vector<AnsweringCopies::Row> AnsweringCopies::rows(Clock::time_point now) const
{
    const std::lock_guard lock(mutex_);
    const bool waitOver = pressedAt_ && now - *pressedAt_ > PressWait;
    std::vector<Row> rows;
    rows.reserve(rows_.size());
    for (const auto& [address, entry] : rows_) {
        rows.push_back(entry.row);
        rows.back().missedLatest = waitOver && entry.answeredPress != press_;
    }
    return rows;
}
