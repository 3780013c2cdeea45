#pragma once

#include "AnswerPolicy.h"
#include "RateLimiter.h"
#include "Requester.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

class HostAddressMonitor;
class UdpClient;

using HostResolver = std::function<std::optional<Ipv4>(const std::string& hostName)>;

// Where the answer to a request from `source` naming `requester` may go, or none, and
// in `why` the check that decided. Host names are resolved only for sources the policy
// would accept. The worker decides every answer here.
std::optional<Ipv4> ChooseAnswerDestination(const Requester& requester, Ipv4 source,
                                             std::span<const InterfaceAddress> interfaces,
                                             AnswerPolicy& policy, AnswerPolicy::Clock::time_point now,
                                             const HostResolver& resolve, AnswerVerdict* why = nullptr);

// How host-name look-ups are bounded. A look-up takes a thread for as long as the
// resolver does (seconds when a server does not answer), so they are few and rationed.
struct LookupLimits {
    std::size_t threads = 4;
    std::size_t queueCapacity = 256;
    std::chrono::milliseconds deadline{3000};
    // Per source: a burst of 3, then one every two seconds; overall: 10, then 2 a second.
    RateLimiter::Limits perSource{3, 0.5, 10, 2, 4096};
    std::chrono::seconds keepFound{60};
    std::chrono::seconds keepNotFound{10};
    std::size_t cachedNames = 1024;
};

// Answers requests. A request naming an address is answered at once on the caller's
// thread. One naming a host name is answered from a short-lived cache of look-ups when
// it can be; otherwise it waits in a bounded queue for one of a few look-up threads, so
// that a slow resolver never holds up the caller. Look-ups are limited per source and
// overall, and one that waited past its deadline is no longer worth answering.
class AnswerWorker {
public:
    AnswerWorker(UdpClient& client, const HostAddressMonitor& addresses, HostResolver resolve = {},
                 LookupLimits limits = {});
    // Returns promptly even while look-ups hang; nothing is sent after it returns.
    ~AnswerWorker();
    AnswerWorker(const AnswerWorker&) = delete;
    AnswerWorker& operator=(const AnswerWorker&) = delete;

    // Never waits for a resolver. False when a look-up was dropped for a full queue.
    bool submit(std::string_view payload, Ipv4 source);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};
