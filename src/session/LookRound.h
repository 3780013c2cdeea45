#pragma once

#include "session/AnswerWatchers.h"
#include "session/FoundCopies.h"
#include "discovery/Protocol.h"
#include "thread/Monitor.h"
#include "thread/StoppableThread.h"

#include <chrono>
#include <deque>
#include <set>
#include <functional>
#include <memory>
#include <vector>

class DiscoverySession;
class ServiceDiscovery;

// One look round, as a press makes it: a request out of every interface that hears
// broadcasts, and every answer the session hears from then until this goes. Besides, the
// LAN's DNS-SD is browsed for copies' records, and the request is sent to each address in
// `ask` alone, paced (AskIntervalMs), and to each copy whose record names an address past
// the routers, so that its round trip shows.
class LookRound {
public:
    // Told of each copy the first time it is found, on the receive thread or the
    // responder's: must be quick.
    using Heard = std::function<void(Ipv4 address)>;

    // Listens before it sends, so that no answer comes too early to count. Throws the
    // broadcast's failure.
    explicit LookRound(DiscoverySession& session, Heard heard = {}, std::vector<Ipv4> ask = {});
    ~LookRound();

    std::vector<FoundCopy> found() const { return copies_.answersToThePress(); }

    // How much longer than its wait a round that asks `count` addresses lasts, so that
    // the last one asked has the whole wait to answer.
    static std::chrono::milliseconds AskingTime(std::size_t count)
    {
        return std::chrono::milliseconds(std::int64_t(count) * AskIntervalMs);
    }

private:
    struct Asking {
        std::deque<Ipv4> waiting;
        std::set<Ipv4> taken; // all ever queued, up to MaxAskAddresses
        bool stopping = false;
    };
    void askInTurn();
    void found(Ipv4 address);

    DiscoverySession& session_;
    const Heard heard_;
    FoundCopies copies_; // the round's own: one press, as long as the round lasts
    Monitor<Asking> asking_;
    const AnswerWatchers::Watch watch_;
    StoppableThread asker_;
    std::unique_ptr<ServiceDiscovery> browsing_;
};
