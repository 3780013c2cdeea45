#include "session/AnswerWorker.h"

#include "session/RouteSources.h"

#include "session/HostAddressMonitor.h"
#include "discovery/LookupSchedule.h"
#include "net/HostLookup.h"
#include "session/DebugCategories.h"
#include "discovery/Protocol.h"
#include "discovery/RequestDecision.h"
#include "thread/StoppableThread.h"
#include "net/UdpClient.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace {

using Clock = AnswerPolicy::Clock;

using Job = LookupSchedule::Job;

struct Answer {
    Ipv4 destination;
    std::string text;
};

QString ForDebug(Ipv4 address) { return QString::fromStdString(address.toString()); }
QString ForDebug(std::string_view name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }

} // namespace

struct AnswerWorker::State : std::enable_shared_from_this<State> {
    State(UdpClient& sender, const HostAddressMonitor& monitor, HostResolver resolver, AnswerWorkerLimits bounds)
        : client(sender)
        , addresses(monitor)
        , resolve(std::move(resolver))
        , limits(bounds)
        , policy(bounds.policy, bounds.answerFrom)
        , cache(bounds.cache)
        , schedule({.withinDeadline = bounds.withinDeadline, .underWay = bounds.underWay, .queueCapacity = bounds.queueCapacity})
    {
    }

    UdpClient& client;                   // used only while the owner lives
    const HostAddressMonitor& addresses; // likewise
    const HostResolver resolve;
    const AnswerWorkerLimits limits;
    RouteSources routeSources{RouteSourceTo};

    // Guards everything below. Never held while resolving.
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    AnswerPolicy policy;
    LookupCache cache;
    LookupSchedule schedule;
    std::list<StoppableThread> threads;

    // Where a decision says to answer, if anywhere; a refusal is told to the debug
    // category, naming what the request named (text made only when the category is on).
    static std::optional<Ipv4> destinationOf(const RequestDecision& decision, std::string_view named, Ipv4 source)
    {
        if (const auto* refused = std::get_if<Refused>(&decision)) {
            qCDebug(lcDiscovery) << "no answer to" << ForDebug(named) << "for" << ForDebug(source) << "-" << Explain(refused->why);
            return std::nullopt;
        }
        return std::get<AnswerTo>(decision).destination;
    }

    // The answer to `destination`, made with the worker's lock not held: the routes are
    // asked once per destination until the system tells of a change.
    Answer answerTo(Ipv4 destination)
    {
        // The address the routing table sends from, not one picked here: with two
        // interfaces on one subnet, or an address re-added, only the routes know.
        return Answer{destination, GetLocalAddress(*addresses.current(), destination,
                                                   routeSources.toward(destination, addresses.changes())) +
                                       std::string(AnswerSuffix)};
    }

    void send(const Answer& answer)
    {
        try {
            client.send(answer.text, answer.destination, DiscoveryPort);
        } catch (const std::exception& e) {
            // An answer that cannot go out is dropped; later requests are still answered.
            qCDebug(lcNet) << "answer to" << ForDebug(answer.destination) << "not sent:" << e.what();
        } catch (...) {
        }
    }

    // On the caller's thread, which outlives nothing it uses.
    bool answerRequest(std::string_view payload, Ipv4 source)
    {
        const auto now = Clock::now();
        std::optional<Ipv4> destination;
        {
            // Only the decision is made under the lock: the route's probe and the send,
            // one of each per answer, keep the look-ups and the scheduler waiting for none.
            std::lock_guard lock(mutex);
            if (stopping)
                return true;
            RequestDecision decision = DecideRequest(payload, source, addresses.current()->interfaces, cache, policy,
                                                     schedule.full(), now);
            if (auto* lookUp = std::get_if<LookUp>(&decision)) {
                schedule.enqueue({std::move(lookUp->name), source, now + limits.deadline});
                changed.notify_all();
                return true;
            }
            destination = destinationOf(decision, payload.substr(0, payload.find(':')), source);
            if (const auto* refused = std::get_if<Refused>(&decision); refused && refused->why == AnswerVerdict::LookupQueueFull)
                return false;
        }
        if (destination)
            send(answerTo(*destination));
        return true;
    }

    void lookUp(const Job& job)
    {
        std::optional<Ipv4> address;
        try {
            address = resolve(job.name);
        } catch (...) {
        }
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        schedule.returned(job.source);
        changed.notify_all(); // a slot is free
        cache.store(job.name, address, now);
        // Sent under the lock so that nothing leaves once the owner is gone, even when
        // this thread outlived it in a hung look-up.
        if (stopping)
            return;
        const RequestDecision decision =
            DecideFound(address, now > job.deadline, addresses.current()->interfaces, policy, now);
        if (const auto destination = destinationOf(decision, job.name, job.source))
            send(answerTo(*destination));
    }

    // Starts look-ups as the schedule allows and the shared rate gives turns.
    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            const auto now = Clock::now();
            threads.remove_if([](const StoppableThread& t) { return t.finished(); });
            for (const Job& job : schedule.dropExpired(now))
                qCDebug(lcDiscovery) << "no look-up of" << ForDebug(job.name) << "- waited past its deadline";
            auto until = Clock::time_point::max();
            while (schedule.hasPlace(now)) {
                const Job* job = schedule.next();
                if (!job)
                    break;
                if (const auto known = cache.find(job->name, now)) {
                    // Another look-up found it meanwhile.
                    const RequestDecision decision =
                        DecideFound(known->address, false, addresses.current()->interfaces, policy, now);
                    if (const auto destination = destinationOf(decision, job->name, job->source))
                        send(answerTo(*destination));
                    schedule.skip(*job);
                    continue;
                }
                if (!policy.takeLookupTurn(now)) {
                    until = policy.nextLookupTurn(now);
                    break;
                }
                threads.emplace_back([state = shared_from_this(), taken = schedule.start(*job)] { state->lookUp(taken); });
            }
            until = std::min(until, schedule.nextPlaceFreed(now));
            if (until == Clock::time_point::max())
                changed.wait(lock);
            else
                changed.wait_until(lock, until);
        }
    }

    // Once the scheduler has stopped.
    void stopLookups()
    {
        std::list<StoppableThread> running;
        {
            std::lock_guard lock(mutex);
            running.swap(threads);
        }
        const auto deadline = StoppableThread::Clock::now() + StuckThreadGrace;
        // Nothing wakes a look-up: each is given the grace, then left to end alone.
        for (StoppableThread& thread : running)
            thread.stopBy(deadline);
    }
};

AnswerWorker::AnswerWorker(UdpClient& client, const HostAddressMonitor& addresses, HostResolver resolve,
                           AnswerWorkerLimits limits)
    : state_(std::make_shared<State>(client, addresses, resolve ? std::move(resolve) : HostResolver(ResolveFirstIpv4),
                                     limits))
    , scheduler_([state = state_] { state->run(); },
                 [state = state_] {
                     std::lock_guard lock(state->mutex);
                     state->stopping = true;
                     state->changed.notify_all();
                 })
{
}

AnswerWorker::~AnswerWorker()
{
    scheduler_.stop();
    state_->stopLookups();
}

bool AnswerWorker::AnswerRequest(std::string_view payload, Ipv4 source)
{
    return state_->answerRequest(payload, source);
}
