#include "channel/ChannelTurns.h"

#include <algorithm>
#include <tuple>

bool ChannelTurns::admit(UserId user, bool trusted)
{
    User& u = users_[user];
    if (clients_ >= limits_.clients || u.clients >= limits_.clientsPerUser)
        return false;
    if (!trusted && untrusted_ >= limits_.clients - limits_.reserved)
        return false;
    u.trusted = trusted;
    ++clients_;
    untrusted_ += trusted ? 0 : 1;
    ++u.clients;
    return true;
}

void ChannelTurns::leave(UserId user)
{
    const auto u = users_.find(user);
    if (u == users_.end() || u->second.clients == 0)
        return;
    --clients_;
    untrusted_ -= u->second.trusted ? 0 : 1;
    --u->second.clients;
    forgetIdleUsers();
}

std::optional<UserId> ChannelTurns::busiest() const
{
    std::optional<UserId> most;
    int held = 0;
    for (const auto& [id, user] : users_)
        if (user.clients > held) {
            most = id;
            held = user.clients;
        }
    return most;
}

void ChannelTurns::ask(Ticket ticket, UserId user)
{
    // A ticket already waiting is not queued again and keeps its place.
    if (waiting_.emplace(ticket, user).second)
        users_[user].waiting.push_back(ticket);
}

void ChannelTurns::withdraw(Ticket ticket)
{
    const auto found = waiting_.find(ticket);
    if (found == waiting_.end())
        return;
    auto& queue = users_[found->second].waiting;
    queue.erase(std::remove(queue.begin(), queue.end(), ticket), queue.end());
    waiting_.erase(found);
}

std::optional<ChannelTurns::Ticket> ChannelTurns::next(Clock::time_point now)
{
    const std::optional<Clock::time_point> at = nextAt();
    if (!at || now < *at)
        return std::nullopt;
    // The user whose last turn is longest ago; between two who never had one, the one
    // that asked first.
    User* chosen = nullptr;
    // nextAt() gave a time, so somebody waits and chosen is set after the loop.
    for (auto& [id, user] : users_) {
        if (user.waiting.empty())
            continue;
        if (!chosen || std::tie(user.lastTurn, user.waiting.front()) < std::tie(chosen->lastTurn, chosen->waiting.front()))
            chosen = &user;
    }
    const Ticket ticket = chosen->waiting.front();
    chosen->waiting.pop_front();
    // A running number, not a time: no two users share one, except the 0 of never having had a
    // turn. Of users with 3 and 5, the one with 3 goes first.
    chosen->lastTurn = ++turns_;
    waiting_.erase(ticket);
    return ticket;
}

std::optional<ChannelTurns::Clock::time_point> ChannelTurns::nextAt() const
{
    if (waiting_.empty())
        return std::nullopt;
    // Before the first look any moment is late enough.
    return lastLook_ ? *lastLook_ + limits_.spacing : Clock::time_point::min();
}

void ChannelTurns::forgetIdleUsers()
{
    // Who had a turn lately is remembered past their last terminal, so that coming
    // back anew does not put a user first; only the oldest memories go.
    auto idle = std::count_if(users_.begin(), users_.end(),
                                     [](const auto& u) { return u.second.clients == 0 && u.second.waiting.empty(); });
    while (std::size_t(idle) > MaxIdleUsers) {
        auto oldest = users_.end();
        for (auto u = users_.begin(); u != users_.end(); ++u)
            if (u->second.clients == 0 && u->second.waiting.empty() &&
                (oldest == users_.end() || u->second.lastTurn < oldest->second.lastTurn))
                oldest = u;
        users_.erase(oldest);
        --idle;
    }
}
