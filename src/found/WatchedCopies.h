#pragma once

#include "discovery/FoundCopy.h"

#include <map>
#include <vector>

// Which copies came and went between looks round: a copy appears the first round it
// answers, and is gone once it has missed two rounds running (a lost datagram is not a
// departure). Holds no more than the copies of two rounds.
class WatchedCopies {
public:
    static constexpr int RoundsMissedToGo = 2;

    struct Change {
        enum class Kind { Appeared, Gone };
        Kind kind;
        FoundCopy copy; // as it answered last
    };

    // What changed with this round's answers: appearances in the order heard, then
    // departures by address.
    std::vector<Change> round(const std::vector<FoundCopy>& answered);

private:
    struct Known {
        FoundCopy copy;
        int missed = 0;
    };
    std::map<Ipv4, Known> known_;
};

const char* EventName(WatchedCopies::Change::Kind kind);
