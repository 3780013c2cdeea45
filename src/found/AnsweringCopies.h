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
// thread with each answer, read on another. At most MaxRows copies. Past that a new one
// makes room: the one that answered longest ago among those that only answered someone
// else goes; an answer to this side's latest press may also take the place of a copy
// that answered only earlier ones. This machine's own row and the copies that answered
// this side's presses are never pushed out by answers nobody here asked for, nor by a
// flood within the press they answered. Each answer costs a lookup, whatever the flood.
class AnsweringCopies {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t MaxRows = 1024;
    // An answer within this long of a press answers it, as --discover waits by default.
    static constexpr std::chrono::seconds PressWait{2};

    struct Row {
        FoundCopy copy;                                  // as it answered first; details added by the reader
        std::time_t lastAnswered = 0;                    // wall clock, to the second
        std::optional<std::chrono::milliseconds> roundTrip; // from one of this side's presses to its answer
        bool answeredHere = false;                       // one of this side's presses, or this machine
        bool missedLatest = false; // this side's latest press, its wait over, got no answer from it
    };

    // Counts an answer (the receive loop tells which payloads are) if a copy could have
    // sent it.
    void heard(std::string_view answer, Ipv4 source, const HostAddresses& host, Clock::time_point at,
               std::time_t wallClock);
    // A copy's DNS-SD record, if its address could be a copy's and is no loopback one: a
    // row among those nobody here asked, until it answers; or a mark on its row.
    void announced(const AnnouncedCopy& record, const HostAddresses& host);
    // This side asked: the first answer of each copy within PressWait tells its round trip.
    void pressed(Clock::time_point at);
    // The copies known by their record alone, on no subnet here: for a press to ask alone.
    std::vector<Ipv4> pastTheRouters() const;

    // The rows by address, as they stand at `now`.
    std::vector<Row> rows(Clock::time_point now = Clock::now()) const;

private:
    struct Entry {
        Row row;
        std::list<Ipv4>::iterator age;
        unsigned answeredPress = 0; // the last press it answered
    };
    std::list<Ipv4>& agesOf(const Row& row) { return row.answeredHere ? keptByAge_ : othersByAge_; }
    bool makeRoom(bool forKept);

    mutable std::mutex mutex_;
    std::map<Ipv4, Entry> rows_;
    // Longest ago first: the copies that answered here, and the rest.
    std::list<Ipv4> keptByAge_;
    std::list<Ipv4> othersByAge_;
    std::optional<Clock::time_point> pressedAt_;
    unsigned press_ = 0;
};
