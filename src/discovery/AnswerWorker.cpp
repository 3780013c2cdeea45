#include "AnswerWorker.h"

#include "HostAddressMonitor.h"
#include "HostLookup.h"
#include "Logging.h"
#include "Protocol.h"
#include "UdpClient.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

std::optional<Ipv4> ChooseAnswerDestination(const Requester& requester, Ipv4 source,
                                             std::span<const InterfaceAddress> interfaces,
                                             AnswerPolicy& policy, AnswerPolicy::Clock::time_point now,
                                             const HostResolver& resolve, AnswerVerdict* why)
{
    AnswerVerdict verdict = AnswerVerdict::SourceOffLink;
    std::optional<Ipv4> destination;
    if (IsLocalSource(source, interfaces)) {
        if (const auto* address = std::get_if<Ipv4>(&requester))
            destination = *address;
        else
            destination = resolve(std::get<std::string>(requester));
        if (destination)
            verdict = policy.check(source, *destination, interfaces, now);
    }
    if (why)
        *why = verdict;
    if (!destination || verdict != AnswerVerdict::Allowed)
        return std::nullopt;
    return destination;
}

namespace {

using Clock = AnswerPolicy::Clock;

struct Job {
    std::string name;
    Ipv4 source;
    Clock::time_point deadline;
};

struct Answer {
    Ipv4 destination;
    std::string text;
};

const char* Why(AnswerVerdict verdict)
{
    switch (verdict) {
    case AnswerVerdict::Allowed: return "allowed";
    case AnswerVerdict::SourceOffLink: return "the request came from off the local network";
    case AnswerVerdict::DestinationForbidden: return "the named requester is no unicast address on the local network";
    case AnswerVerdict::RateLimited: return "too many answers to that address, or in all";
    }
    return "";
}

QString Text(Ipv4 address) { return QString::fromStdString(address.toString()); }
QString Text(const std::string& name) { return QString::fromStdString(name); }

// Names differ only in case for the resolver too; one entry serves them all.
std::string CacheKey(std::string_view name)
{
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

// What look-ups found, found-nothing included, for a while.
class LookupCache {
public:
    LookupCache(std::size_t capacity, Clock::duration keepFound, Clock::duration keepNotFound)
        : capacity_(capacity), keepFound_(keepFound), keepNotFound_(keepNotFound)
    {
    }

    // Empty when the name is not known; otherwise what its look-up found.
    std::optional<std::optional<Ipv4>> find(const std::string& key, Clock::time_point now) const
    {
        const auto it = entries_.find(key);
        if (it == entries_.end() || it->second.expires <= now)
            return std::nullopt;
        return it->second.address;
    }

    void store(const std::string& key, std::optional<Ipv4> address, Clock::time_point now)
    {
        if (entries_.size() >= capacity_ && !entries_.contains(key)) {
            std::erase_if(entries_, [&](const auto& entry) { return entry.second.expires <= now; });
            if (entries_.size() >= capacity_)
                entries_.erase(entries_.begin());
        }
        entries_[key] = {address, now + (address ? keepFound_ : keepNotFound_)};
    }

private:
    struct Entry {
        std::optional<Ipv4> address;
        Clock::time_point expires;
    };
    std::size_t capacity_;
    Clock::duration keepFound_;
    Clock::duration keepNotFound_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace

struct AnswerWorker::State {
    State(UdpClient& sender, const HostAddressMonitor& monitor, HostResolver resolver, LookupLimits bounds)
        : client(sender)
        , addresses(monitor)
        , resolve(std::move(resolver))
        , limits(bounds)
        , finished(std::max<std::size_t>(bounds.threads, 1), false)
        , lookupsPerSource(bounds.perSource)
        , cache(bounds.cachedNames, bounds.keepFound, bounds.keepNotFound)
    {
    }

    UdpClient& client;                   // used only while the owner lives
    const HostAddressMonitor& addresses; // likewise
    const HostResolver resolve;
    const LookupLimits limits;

    // Guards everything below. Never held while resolving.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    bool stopping = false;
    std::vector<bool> finished;
    AnswerPolicy policy;
    RateLimiter lookupsPerSource;
    LookupCache cache;

    // The answer to `destination`, when the policy allows one. Called with the lock held.
    std::optional<Answer> decide(Ipv4 destination, Ipv4 source, Clock::time_point now)
    {
        const auto host = addresses.current();
        AnswerVerdict verdict;
        if (!ChooseAnswerDestination(destination, source, host->interfaces, policy, now, {}, &verdict)) {
            qCDebug(lcDiscovery) << "no answer to" << Text(destination) << "for" << Text(source) << "-" << Why(verdict);
            return std::nullopt;
        }
        return Answer{destination, AnswerAddressText(*host, destination) + std::string(AnswerSuffix)};
    }

    void send(const Answer& answer)
    {
        try {
            client.send(answer.text, answer.destination, DiscoveryPort);
        } catch (const std::exception& e) {
            // An answer that cannot go out is dropped; later requests are still answered.
            qCDebug(lcNet) << "answer to" << Text(answer.destination) << "not sent:" << e.what();
        } catch (...) {
        }
    }

    // On the caller's thread, which outlives nothing it uses.
    bool submit(const Requester& requester, Ipv4 source)
    {
        const auto now = Clock::now();
        std::optional<Answer> answer;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return true;
            if (const auto* address = std::get_if<Ipv4>(&requester)) {
                answer = decide(*address, source, now);
            } else {
                // An off-link sender cannot make this copy look names up.
                if (!IsLocalSource(source, addresses.current()->interfaces)) {
                    qCDebug(lcDiscovery) << "no look-up for" << Text(source) << "- off the local network";
                    return true;
                }
                const std::string& name = std::get<std::string>(requester);
                std::string key = CacheKey(name);
                if (const auto known = cache.find(key, now)) {
                    if (*known)
                        answer = decide(**known, source, now);
                    else
                        qCDebug(lcDiscovery) << "no answer to" << Text(name) << "- not found a moment ago";
                } else if (queue.size() >= limits.queueCapacity) {
                    qCDebug(lcDiscovery) << "no look-up of" << Text(name) << "- the queue is full";
                    return false;
                } else if (lookupsPerSource.admit(source.value, now)) {
                    queue.push_back({std::move(key), source, now + limits.deadline});
                    changed.notify_one();
                } else {
                    qCDebug(lcDiscovery) << "no look-up of" << Text(name) << "for" << Text(source)
                                         << "- too many look-ups from there, or in all";
                }
            }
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
        cache.store(job.name, address, now);
        // Sent under the lock so that nothing leaves once the owner is gone, even when
        // this thread outlived it in a hung look-up.
        if (!address)
            qCDebug(lcDiscovery) << "no answer to" << Text(job.name) << "- not found";
        else if (now > job.deadline)
            qCDebug(lcDiscovery) << "no answer to" << Text(job.name) << "- found too late";
        else if (!stopping)
            if (const auto answer = decide(*address, job.source, now))
                send(*answer);
    }

    void run(std::size_t index)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping)
                break;
            Job job = std::move(queue.front());
            queue.pop_front();
            const auto now = Clock::now();
            if (now > job.deadline) {
                qCDebug(lcDiscovery) << "no look-up of" << Text(job.name) << "- waited past its deadline";
                continue;
            }
            if (const auto known = cache.find(job.name, now)) {
                // Another look-up found it meanwhile.
                if (*known)
                    if (const auto answer = decide(**known, job.source, now))
                        send(*answer);
                continue;
            }
            lock.unlock();
            lookUp(job);
            lock.lock();
        }
        finished[index] = true;
        changed.notify_all();
    }
};

AnswerWorker::AnswerWorker(UdpClient& client, const HostAddressMonitor& addresses, HostResolver resolve,
                           LookupLimits limits)
    : state_(std::make_shared<State>(client, addresses, resolve ? std::move(resolve) : HostResolver(ResolveFirstIpv4),
                                     limits))
{
    for (std::size_t i = 0; i < std::max<std::size_t>(limits.threads, 1); ++i)
        threads_.emplace_back([state = state_, i] { state->run(i); });
}

AnswerWorker::~AnswerWorker()
{
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    // A thread stuck in a look-up finishes on its own later; it holds its state and will
    // not send, because sending happens under the lock and checks `stopping` first.
    const auto allFinished = [&] {
        return std::all_of(state_->finished.begin(), state_->finished.end(), [](bool f) { return f; });
    };
    state_->changed.wait_for(lock, std::chrono::milliseconds(200), allFinished);
    const std::vector<bool> finished = state_->finished;
    lock.unlock();
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        if (finished[i])
            threads_[i].join();
        else
            threads_[i].detach();
    }
}

bool AnswerWorker::submit(std::string_view payload, Ipv4 source)
{
    return state_->submit(ParseRequester(payload), source);
}
