#pragma once

#include "discovery/FoundCopies.h"

#include <chrono>
#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

// Every copy heard answering, for a list that shows them live: fed on the receive
// thread with each answer, read on another. At most MaxRows copies: a new one past that
// makes the one that answered longest ago go. Each answer costs a lookup, whatever the
// flood.
class AnsweringCopies {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t MaxRows = 1024;
    // An answer this long after a press is no answer to it.
    static constexpr std::chrono::seconds LongestRoundTrip{60};

    struct Row {
        FoundCopy copy;                                  // as it answered first; details added by the reader
        std::time_t lastAnswered = 0;                    // wall clock, to the second
        std::optional<std::chrono::milliseconds> roundTrip; // from one of this side's presses to its answer
    };

    // Counts an answer (the receive loop tells which payloads are) if a copy could have
    // sent it.
    void heard(std::string_view answer, Ipv4 source, const HostAddresses& host, Clock::time_point at,
               std::time_t wallClock);
    // This side asked: the first answer of each copy after it tells its round trip.
    void pressed(Clock::time_point at);

    // The rows by address.
    std::vector<Row> rows() const;
    // Addresses that went to make room since the last call.
    std::vector<Ipv4> takeDropped();

private:
    struct Entry {
        Row row;
        std::list<Ipv4>::iterator age;
        unsigned answeredPress = 0; // the last press it answered
    };
    mutable std::mutex mutex_;
    std::map<Ipv4, Entry> rows_;
    std::list<Ipv4> byAge_; // longest ago first
    std::optional<Clock::time_point> pressedAt_;
    unsigned press_ = 0;
    std::vector<Ipv4> dropped_;
};
