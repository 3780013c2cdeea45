#include "discovery/AnswerWorker.h"

#include "discovery/HostAddressMonitor.h"
#include "net/HostLookup.h"
#include "discovery/DebugCategories.h"
#include "discovery/Protocol.h"
#include "discovery/RequestDecision.h"
#include "thread/StoppableThread.h"
#include "net/UdpClient.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using Clock = AnswerPolicy::Clock;

struct Job {
    std::string name;
    Ipv4 source;
    Clock::time_point deadline;
};

struct Lookup {
    Ipv4 source;
    Clock::time_point deadline;
};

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
        , policy(bounds.policy)
        , cache(bounds.cache)
    {
    }

    UdpClient& client;                   // used only while the owner lives
    const HostAddressMonitor& addresses; // likewise
    const HostResolver resolve;
    const AnswerWorkerLimits limits;

    // Guards everything below. Never held while resolving.
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    AnswerPolicy policy;
    LookupCache cache;
    std::deque<Job> queue;
    std::vector<Lookup> lookingUp; // one per source at most
    // When each waiting source last had a turn of the shared look-up rate (a count, not
    // a time): the next turn goes to the one that waited longest, so that with k
    // senders asking each has about a k-th of the rate.
    std::unordered_map<std::uint32_t, std::uint64_t> lastTurn;
    std::uint64_t turns = 0;
    std::list<StoppableThread> threads;
    // Look-ups not yet returned, hung ones included: what the thread limit counts. A
    // thread whose look-up has returned is on its way out; counting it until it has
    // gone would make the scheduler wait for an end nobody tells it of.
    std::size_t resolving = 0;

    // The answer a decision gives, if any; a refusal is told to the debug category,
    // naming what the request named. Called with the lock held.
    std::optional<Answer> answerFor(const RequestDecision& decision, QString named, Ipv4 source)
    {
        if (const auto* refused = std::get_if<Refused>(&decision)) {
            qCDebug(lcDiscovery) << "no answer to" << named << "for" << ForDebug(source) << "-" << Explain(refused->why);
            return std::nullopt;
        }
        const Ipv4 destination = std::get<AnswerTo>(decision).destination;
        // The address the routing table sends from, not one picked here: with two
        // interfaces on one subnet, or an address re-added, only the routes know.
        return Answer{destination, GetLocalAddress(*addresses.current(), destination, RouteSourceTo(destination)) +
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
        std::optional<Answer> answer;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return true;
            RequestDecision decision = DecideRequest(payload, source, addresses.current()->interfaces, cache, policy,
                                                     queue.size() >= limits.queueCapacity, now);
            if (auto* lookUp = std::get_if<LookUp>(&decision)) {
                queue.push_back({std::move(lookUp->name), source, now + limits.deadline});
                changed.notify_all();
                return true;
            }
            answer = answerFor(decision, ForDebug(payload.substr(0, payload.find(':'))), source);
            if (const auto* refused = std::get_if<Refused>(&decision); refused && refused->why == AnswerVerdict::LookupQueueFull)
                return false;
        }
        if (answer)
            send(*answer);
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
        std::erase_if(lookingUp, [&](const Lookup& l) { return l.source == job.source; });
        --resolving;
        changed.notify_all(); // a place is free
        cache.store(job.name, address, now);
        // Sent under the lock so that nothing leaves once the owner is gone, even when
        // this thread outlived it in a hung look-up.
        if (stopping)
            return;
        const RequestDecision decision =
            DecideFound(address, now > job.deadline, addresses.current()->interfaces, policy, now);
        if (const auto answer = answerFor(decision, ForDebug(job.name), job.source))
            send(*answer);
    }

    // Starts look-ups as places free up: a source whose look-up is still under way waits,
    // and one past its deadline gives its place up.
    void schedule()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            const auto now = Clock::now();
            threads.remove_if([](const StoppableThread& t) { return t.finished(); });
            std::erase_if(queue, [&](const Job& job) {
                if (now <= job.deadline)
                    return false;
                qCDebug(lcDiscovery) << "no look-up of" << ForDebug(job.name) << "- waited past its deadline";
                return true;
            });
            auto active = std::size_t(std::count_if(lookingUp.begin(), lookingUp.end(),
                                                    [&](const Lookup& l) { return now <= l.deadline; }));
            auto until = Clock::time_point::max();
            while (active < limits.threads && resolving < limits.maxThreads) {
                const auto job = nextTurn();
                if (job == queue.end())
                    break;
                if (const auto known = cache.find(job->name, now)) {
                    // Another look-up found it meanwhile.
                    const RequestDecision decision =
                        DecideFound(known->address, false, addresses.current()->interfaces, policy, now);
                    if (const auto answer = answerFor(decision, ForDebug(job->name), job->source))
                        send(*answer);
                    queue.erase(job);
                    continue;
                }
                if (!policy.takeLookupTurn(now)) {
                    until = policy.nextLookupTurn(now);
                    break;
                }
                lastTurn[job->source.value] = ++turns;
                lookingUp.push_back({job->source, job->deadline});
                ++resolving;
                threads.emplace_back([state = shared_from_this(), taken = *job] { state->lookUp(taken); });
                ++active;
                queue.erase(job);
            }
            forgetIdleSources();
            // Wake when a look-up under way passes its deadline: its place is then free.
            for (const Lookup& l : lookingUp)
                if (l.deadline >= now)
                    until = std::min(until, l.deadline + std::chrono::milliseconds(1));
            if (until == Clock::time_point::max())
                changed.wait(lock);
            else
                changed.wait_until(lock, until);
        }
    }

    // The queued job of a source not being looked up for that waited longest for a
    // turn, in the order queued among equals. Called with the lock held.
    std::deque<Job>::iterator nextTurn()
    {
        auto best = queue.end();
        std::uint64_t bestTurn = 0;
        for (auto job = queue.begin(); job != queue.end(); ++job) {
            if (std::any_of(lookingUp.begin(), lookingUp.end(), [&](const Lookup& l) { return l.source == job->source; }))
                continue;
            const auto turn = lastTurn.find(job->source.value);
            const std::uint64_t last = turn == lastTurn.end() ? 0 : turn->second;
            if (best == queue.end() || last < bestTurn) {
                best = job;
                bestTurn = last;
            }
        }
        return best;
    }

    // A source with nothing queued or under way has no turn to keep. With the lock held.
    void forgetIdleSources()
    {
        std::erase_if(lastTurn, [&](const auto& entry) {
            const auto waiting = [&](Ipv4 source) { return source.value == entry.first; };
            return std::none_of(queue.begin(), queue.end(), [&](const Job& j) { return waiting(j.source); }) &&
                   std::none_of(lookingUp.begin(), lookingUp.end(), [&](const Lookup& l) { return waiting(l.source); });
        });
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
        for (StoppableThread& thread : running)
            thread.finishBy(deadline);
    }
};

AnswerWorker::AnswerWorker(UdpClient& client, const HostAddressMonitor& addresses, HostResolver resolve,
                           AnswerWorkerLimits limits)
    : state_(std::make_shared<State>(client, addresses, resolve ? std::move(resolve) : HostResolver(ResolveFirstIpv4),
                                     limits))
    , scheduler_(StoppableThread([state = state_] { state->schedule(); }))
{
}

AnswerWorker::~AnswerWorker()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->changed.notify_all();
    }
    scheduler_.join();
    state_->stopLookups();
}

bool AnswerWorker::AnswerRequest(std::string_view payload, Ipv4 source)
{
    return state_->answerRequest(payload, source);
}
