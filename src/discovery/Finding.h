#pragma once

#include "discovery/AnswerWatchers.h"
#include "discovery/FoundCopies.h"

#include <chrono>
#include <vector>

class DiscoverySession;

// One look round the segments, as a press makes it: a request out of every interface
// that hears broadcasts, and every answer the session hears from then until this goes.
class Finding {
public:
    // Listens before it sends, so that no answer comes too early to count. Throws the
    // send's failure.
    explicit Finding(DiscoverySession& session);

    std::vector<FoundCopy> found() const { return copies_.list(); }

private:
    DiscoverySession& session_;
    FoundCopies copies_;
    const std::chrono::steady_clock::time_point sent_;
    const AnswerWatchers::Watch watch_;
};
