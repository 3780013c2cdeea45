#pragma once

#include "session/AnswerWatchers.h"
#include "discovery/FoundCopies.h"

#include <chrono>
#include <functional>
#include <vector>

class DiscoverySession;

// One look round the segments, as a press makes it: a request out of every interface
// that hears broadcasts, and every answer the session hears from then until this goes.
class LookRound {
public:
    // Told of each copy the first time it answers, on the receive thread: must be quick.
    using Heard = std::function<void(Ipv4 source)>;

    // Listens before it sends, so that no answer comes too early to count. Throws the
    // send's failure.
    explicit LookRound(DiscoverySession& session, Heard heard = {});

    std::vector<FoundCopy> found() const { return copies_.list(); }

private:
    DiscoverySession& session_;
    const Heard heard_;
    FoundCopies copies_;
    const std::chrono::steady_clock::time_point sent_;
    const AnswerWatchers::Watch watch_;
};
