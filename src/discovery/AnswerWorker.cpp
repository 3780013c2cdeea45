#include "AnswerWorker.h"

#include "HostLookup.h"
#include "LocalAddress.h"
#include "Protocol.h"
#include "UdpClient.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

std::optional<Ipv4> ChooseAnswerDestination(const Requester& requester, Ipv4 source,
                                             std::span<const InterfaceAddress> interfaces,
                                             AnswerPolicy& policy, AnswerPolicy::Clock::time_point now,
                                             const HostResolver& resolve)
{
    if (!IsLocalSource(source, interfaces))
        return std::nullopt;
    std::optional<Ipv4> destination;
    if (const auto* address = std::get_if<Ipv4>(&requester))
        destination = *address;
    else
        destination = resolve(std::get<std::string>(requester));
    if (!destination || policy.check(source, *destination, interfaces, now) != AnswerVerdict::Allowed)
        return std::nullopt;
    return destination;
}

namespace {

struct Job {
    Requester requester;
    Ipv4 source;
};

// The interfaces, read again at most once a second: cheap enough under a flood of
// requests, fresh enough to follow an interface going down and up.
class InterfaceCache {
public:
    std::span<const InterfaceAddress> at(AnswerPolicy::Clock::time_point now)
    {
        if (!read_ || now - readAt_ >= std::chrono::seconds(1)) {
            interfaces_ = UpInterfaceAddresses();
            readAt_ = now;
            read_ = true;
        }
        return interfaces_;
    }

private:
    std::vector<InterfaceAddress> interfaces_;
    AnswerPolicy::Clock::time_point readAt_;
    bool read_ = false;
};

} // namespace

struct AnswerWorker::State {
    UdpClient* client;
    HostResolver resolve;

    std::mutex queueMutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    std::size_t capacity;
    bool stopping = false;
    bool finished = false;

    // Shared by the caller's thread and the resolving thread; never held while resolving.
    std::mutex policyMutex;
    AnswerPolicy policy;
    InterfaceCache interfaces;

    std::optional<Ipv4> destinationFor(const Requester& requester, Ipv4 source)
    {
        std::lock_guard lock(policyMutex);
        const auto now = AnswerPolicy::Clock::now();
        return ChooseAnswerDestination(requester, source, interfaces.at(now), policy, now,
                                       [](const std::string&) { return std::nullopt; });
    }

    bool sourceAccepted(Ipv4 source)
    {
        std::lock_guard lock(policyMutex);
        return IsLocalSource(source, interfaces.at(AnswerPolicy::Clock::now()));
    }

    struct Answer {
        Ipv4 destination;
        std::string text;
    };

    // This machine's address and where it goes, when the policy allows an answer.
    // `requester` names an address by now.
    std::optional<Answer> prepare(const Requester& requester, Ipv4 source)
    {
        const auto destination = destinationFor(requester, source);
        if (!destination)
            return std::nullopt;
        return Answer{*destination, GetLocalAddress() + std::string(AnswerSuffix)};
    }

    void send(const Answer& answer)
    {
        try {
            client->send(answer.text, answer.destination, DiscoveryPort);
        } catch (...) {
            // An answer that cannot go out is dropped; later requests are still answered.
        }
    }

    // Answers a request that names an address, on the calling thread.
    void AnswerRequest(const Requester& requester, Ipv4 source)
    {
        if (const auto answer = prepare(requester, source))
            send(*answer);
    }

    void resolveAndAnswer(const Job& job)
    {
        if (!sourceAccepted(job.source))
            return; // an off-link sender cannot make this copy look names up
        std::optional<Ipv4> address;
        try {
            address = resolve(std::get<std::string>(job.requester));
        } catch (...) {
        }
        if (!address)
            return;
        const auto answer = prepare(*address, job.source);
        if (!answer)
            return;
        // Sent under the queue lock so that nothing leaves once the owner is gone, even
        // when this thread outlived it in a hung lookup.
        std::lock_guard lock(queueMutex);
        if (!stopping)
            send(*answer);
    }

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(queueMutex);
                changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            resolveAndAnswer(job);
        }
        std::lock_guard lock(queueMutex);
        finished = true;
        changed.notify_all();
    }
};

AnswerWorker::AnswerWorker(UdpClient& client, HostResolver resolve, std::size_t capacity)
    : state_(std::make_shared<State>())
{
    state_->capacity = capacity;
    state_->client = &client;
    state_->resolve = resolve ? std::move(resolve) : HostResolver(ResolveFirstIpv4);
    thread_ = std::thread([state = state_] { state->run(); });
}

AnswerWorker::~AnswerWorker()
{
    std::unique_lock lock(state_->queueMutex);
    state_->stopping = true;
    state_->changed.notify_all();
    // A worker stuck in a lookup finishes on its own later; it holds its state and will
    // not send, because sending happens under the lock and checks `stopping` first.
    const bool finished =
        state_->changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return state_->finished; });
    lock.unlock();
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

bool AnswerWorker::submit(std::string_view payload, Ipv4 source)
{
    Requester requester = ParseRequester(payload);
    if (std::holds_alternative<Ipv4>(requester)) {
        state_->AnswerRequest(requester, source);
        return true;
    }
    std::lock_guard lock(state_->queueMutex);
    if (state_->stopping || state_->queue.size() >= state_->capacity)
        return false;
    state_->queue.push_back({std::move(requester), source});
    state_->changed.notify_one();
    return true;
}
