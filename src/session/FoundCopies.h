#pragma once

#include "discovery/FoundCopy.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

// Every copy heard answering, and every copy's DNS-SD record: the one store of answers
// for a look round (--discover, --watch, a terminal's ask through the channel) and for
// the window's Found copies list. Fed on the receive thread and the responder's, read on
// another. A press (a look round's request, or the window's) starts a wait; a copy's
// first answer within it gives its round trip.
//
// At most MaxCopies copies. Past that a new one makes room: the one that answered
// longest ago among those that only answered someone else goes; an answer to the latest
// press may also take the place of a copy that answered only earlier ones. This
// machine's own row and the copies that answered a press are never pushed out by answers
// nobody here asked for, nor by a flood within the press they answered. Each answer
// costs one search of the rows, whatever the flood.
class FoundCopies {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t MaxCopies = 1024;
    // An answer within this long of the window's press answers it, as --discover waits
    // by default.
    static constexpr std::chrono::seconds PressWait{2};

    FoundCopies() = default;
    // One that starts pressed at `at`, as a look round does, its wait `wait`.
    FoundCopies(Clock::time_point at, Clock::duration wait) { pressed(at, wait); }

    struct Row {
        FoundCopy copy;                                  // as it answered first; details added by the reader
        std::time_t lastAnswered = 0;                    // wall clock, to the second
        std::optional<std::chrono::milliseconds> roundTrip; // from one of this side's presses to its answer
        bool answeredHere = false;                       // one of this side's presses, or this machine
        bool missedLatest = false; // this side's latest press, its wait over, got no answer from it
    };

    // Counts an answer (the receive loop tells which payloads are) if a copy could have
    // sent it; true when it is the first from its source.
    bool heard(std::string_view answer, Ipv4 source, const HostAddresses& host, Clock::time_point at,
               std::time_t wallClock = 0);
    // A copy's DNS-SD record, if its address could be a copy's and is no loopback one: a
    // row among those nobody here asked, until it answers; or a mark on its row. The copy
    // when its address is new.
    std::optional<FoundCopy> announced(const AnnouncedCopy& record, const HostAddresses& host);
    // This side asked: the first answer of each copy within `wait` tells its round trip.
    void pressed(Clock::time_point at, Clock::duration wait = PressWait);
    // The copies known by their record alone, on no subnet here: for a press to ask alone.
    std::vector<Ipv4> pastTheRouters() const;

    // The rows by address, as they stand at `now`.
    std::vector<Row> rows(Clock::time_point now = Clock::now()) const;
    // What the latest press found, in the order first heard: the copies that answered it,
    // each with its round trip as `after`, and the copies known by their record alone.
    std::vector<FoundCopy> answersToThePress() const;

private:
    struct Entry {
        Row row;
        std::list<Ipv4>::iterator age;
        unsigned answeredPress = 0; // the last press it answered
        std::uint64_t heardAs = 0;  // the order rows were made in
    };
    std::list<Ipv4>& agesOf(const Row& row) { return row.answeredHere ? keptByAge_ : othersByAge_; }
    bool makeRoom(bool forKept);
    std::map<Ipv4, Entry>::iterator add(Row row);

    mutable std::mutex mutex_;
    std::map<Ipv4, Entry> rows_;
    // Longest ago first: the copies that answered here, and the rest.
    std::list<Ipv4> keptByAge_;
    std::list<Ipv4> othersByAge_;
    std::optional<Clock::time_point> pressedAt_;
    Clock::duration pressWait_ = PressWait;
    unsigned press_ = 0;
    std::uint64_t made_ = 0;
};
