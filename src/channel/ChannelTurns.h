#pragma once

#include "channel/LocalUser.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

// Who of the terminals on a channel may stay, and whose look round comes next, shared
// out per user: each user has a few places of the channel's, some places are kept for
// the users a copy trusts (root, the service's account, its own user), and the turns go to the
// users waiting in the order of their last turn, so one user asking all the time
// leaves every other user every other turn. Looks round are at least `spacing` apart;
// a turn that could not look round costs no spacing. Plain data: the channel's thread
// alone uses it.
class ChannelTurns {
public:
    using Clock = std::chrono::steady_clock;
    using Ticket = std::uint64_t;

    struct Limits {
        int clients = 16;       // terminals on the channel at once
        int clientsPerUser = 4; // of those, one user's
        int reserved = 4;       // of those, only for trusted users: others cannot lock them out
        Clock::duration spacing = std::chrono::seconds(1);
    };

    ChannelTurns() = default;
    explicit ChannelTurns(Limits limits) : limits_(limits) {}

    const Limits& limits() const { return limits_; }

    // A terminal of `user` arrives: whether it may stay. One that may later leave().
    bool admit(UserId user, bool trusted = false);
    void leave(UserId user);
    // The user that holds the most places; none when nobody holds one.
    std::optional<UserId> busiest() const;

    // `ticket`, a terminal of `user` admitted, asks to look round.
    void ask(Ticket ticket, UserId user);
    // It no longer waits (it went, or waited too long). Nothing when it does not wait.
    void withdraw(Ticket ticket);

    // The ticket whose turn it is at `now`, taken from those waiting; none while the
    // spacing holds or nobody waits.
    std::optional<Ticket> next(Clock::time_point now);
    // The turn just given looked round at `now`: the next waits the spacing.
    void lookedRound(Clock::time_point now) { lastLook_ = now; }
    // When next() will give a turn; none when nobody waits.
    std::optional<Clock::time_point> nextAt() const;

private:
    struct User {
        int clients = 0;
        bool trusted = false;
        std::deque<Ticket> waiting;
        std::uint64_t lastTurn = 0; // 0: never had one
    };
    // Users with nothing here but the memory of their last turn, kept at most.
    static constexpr std::size_t MaxIdleUsers = 1024;

    void forgetIdleUsers();

    Limits limits_;
    int clients_ = 0;
    int untrusted_ = 0; // of clients_
    std::map<UserId, User> users_;
    std::map<Ticket, UserId> waiting_;
    std::uint64_t turns_ = 0;
    std::optional<Clock::time_point> lastLook_;
};
