#pragma once

#include "discovery/AnswerPolicy.h"
#include "net/Ipv4.h"
#include "discovery/LookupCache.h"
#include "thread/StoppableThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HostAddressMonitor;
class UdpClient;

using HostResolver = std::function<std::optional<Ipv4>(const std::string& hostName)>;

// The worker's limits: the look-ups' schedule (see LookupSchedule), how long a queued
// name is worth looking up, the policy's rates and the cache's.
struct AnswerWorkerLimits {
    std::size_t withinDeadline = 4; // look-ups within their deadline
    std::size_t underWay = 16;      // look-ups not yet returned, hung ones included
    std::size_t queueCapacity = 256;
    std::chrono::milliseconds deadline{3000};
    AnswerPolicy::Limits policy;
    LookupCache::Limits cache;
    std::vector<Subnet> answerFrom; // routed subnets whose askers are answered too
};

// Answers requests as the policy allows. A request naming an address is answered at
// once on the caller's thread. One naming a host name is answered from the cache of
// look-ups when it can be; otherwise it waits in a bounded queue for a look-up thread,
// so that a slow resolver never holds up the caller. A look-up that waited past its
// deadline is no longer worth answering.
class AnswerWorker {
public:
    AnswerWorker(UdpClient& client, const HostAddressMonitor& addresses, HostResolver resolve = {},
                 AnswerWorkerLimits limits = {});
    // Returns promptly even while look-ups hang; nothing is sent after it returns.
    ~AnswerWorker();
    AnswerWorker(const AnswerWorker&) = delete;
    AnswerWorker& operator=(const AnswerWorker&) = delete;

    // Answers one request from `source`. Never waits for a resolver. False when a
    // look-up was dropped for a full queue.
    bool AnswerRequest(std::string_view payload, Ipv4 source);

private:
    struct State;
    std::shared_ptr<State> state_;
    StoppableThread scheduler_;
};
