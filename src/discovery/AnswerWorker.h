#pragma once

#include "AnswerPolicy.h"
#include "Requester.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

class UdpClient;

using HostResolver = std::function<std::optional<Ipv4>(const std::string& hostName)>;

// Where the answer to a request from `source` naming `requester` may go, or none.
// Host names are resolved only for sources the policy would accept.
std::optional<Ipv4> ChooseAnswerDestination(const Requester& requester, Ipv4 source,
                                             std::span<const InterfaceAddress> interfaces,
                                             AnswerPolicy& policy, AnswerPolicy::Clock::time_point now,
                                             const HostResolver& resolve);

// Answers requests. A request naming an address is answered at once on the caller's
// thread; one naming a host name waits in a bounded queue for a thread of its own, so
// that a slow resolver never holds up the caller. When the queue is full the answer is
// dropped.
class AnswerWorker {
public:
    static constexpr std::size_t DefaultCapacity = 256;

    explicit AnswerWorker(UdpClient& client, HostResolver resolve = {},
                          std::size_t capacity = DefaultCapacity);
    // Returns promptly even while a lookup hangs; nothing is sent after it returns.
    ~AnswerWorker();
    AnswerWorker(const AnswerWorker&) = delete;
    AnswerWorker& operator=(const AnswerWorker&) = delete;

    // Never waits for a resolver. False when the answer was dropped for a full queue.
    bool submit(std::string_view payload, Ipv4 source);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
