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
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    std::size_t capacity;
    bool stopping = false;
    bool finished = false;
    UdpClient* client;
    HostResolver resolve;

    // Sends this machine's address to where the request asks, when the policy allows.
    void AnswerRequest(const Job& job, AnswerPolicy& policy, InterfaceCache& interfaces)
    {
        try {
            const auto now = AnswerPolicy::Clock::now();
            const auto destination =
                ChooseAnswerDestination(job.requester, job.source, interfaces.at(now), policy, now, resolve);
            if (!destination)
                return;
            const std::string answer = GetLocalAddress() + std::string(AnswerSuffix);
            std::lock_guard lock(mutex);
            if (!stopping)
                client->send(answer, *destination, DiscoveryPort);
        } catch (...) {
            // An answer that cannot go out is dropped; later requests are still answered.
        }
    }

    void run()
    {
        AnswerPolicy policy;
        InterfaceCache interfaces;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            AnswerRequest(job, policy, interfaces);
        }
        std::lock_guard lock(mutex);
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
    std::unique_lock lock(state_->mutex);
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
    std::lock_guard lock(state_->mutex);
    if (state_->stopping || state_->queue.size() >= state_->capacity)
        return false;
    state_->queue.push_back({std::move(requester), source});
    state_->changed.notify_one();
    return true;
}
