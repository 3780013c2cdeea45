#include "session/LookRound.h"

#include "session/DebugCategories.h"
#include "session/DiscoverySession.h"
#include "discovery/Protocol.h"
#include "dnssd/ServiceDiscovery.h"

#include <exception>

LookRound::LookRound(DiscoverySession& session, Heard heard, std::vector<Ipv4> ask)
    : session_(session)
    , heard_(std::move(heard))
    , copies_(FoundCopies::Clock::now(), FoundCopies::Clock::duration::max())
    , asking_(Asking{std::deque<Ipv4>(ask.begin(), ask.end()), std::set<Ipv4>(ask.begin(), ask.end()), false})
    , watch_(session.answerWatchers().watch([this](std::string_view payload, Ipv4 source) {
        if (copies_.heard(payload, source, *session_.addresses(), FoundCopies::Clock::now()))
            found(source);
    }))
    , asker_([this] { askInTurn(); }, [this] { asking_.change([](Asking& a) { a.stopping = true; }); })
    , browsing_(std::make_unique<ServiceDiscovery>())
{
    browsing_->browse([this](const AnnouncedCopy& record) {
        const std::optional<FoundCopy> copy = copies_.announced(record, *session_.addresses());
        if (!copy)
            return;
        found(copy->address);
        // Past the routers no broadcast reaches it: asked alone, its answer tells its round trip.
        if (copy->heardOn.empty() && !copy->own)
            asking_.change([&](Asking& a) {
                if (a.taken.size() < MaxAskAddresses && a.taken.insert(copy->address).second)
                    a.waiting.push_back(copy->address);
            });
    });
    try {
        session_.broadcastRequest();
    } catch (...) {
        browsing_.reset();
        asker_.stop();
        throw;
    }
}

LookRound::~LookRound()
{
    browsing_.reset();
    asker_.stop();
}

void LookRound::found(Ipv4 address)
{
    if (heard_)
        heard_(address);
}

void LookRound::askInTurn()
{
    auto next = std::chrono::steady_clock::now();
    auto asking = asking_.lock();
    for (;;) {
        asking.wait([](const Asking& a) { return a.stopping || !a.waiting.empty(); });
        if (asking->stopping)
            return;
        // Paced from the last send: a record found late is asked at once.
        if (asking.waitUntil(next, [](const Asking& a) { return a.stopping; }))
            return;
        const Ipv4 target = asking->waiting.front();
        asking->waiting.pop_front();
        asking.without([&] {
            try {
                session_.askDirectly(target);
            } catch (const std::exception& e) {
                qCDebug(lcNet) << "the request to" << target.toString().c_str() << "could not be sent:" << e.what();
            }
        });
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(AskIntervalMs);
    }
}
