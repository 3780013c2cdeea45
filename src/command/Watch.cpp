#include "command/Watch.h"

#include "found/DiscoverReport.h"
#include "command/StandardStreams.h"
#include "command/TerminalLookRound.h"
#include "command/OutputReader.h"
#include "found/ReverseNames.h"
#include "found/WatchedCopies.h"
#include "console/StopSignal.h"
#include "thread/StoppableThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A tenth either way, at random.
Clock::duration Spread(std::chrono::seconds every, std::mt19937& random)
{
    // In milliseconds, so that the tenth survives whole-number division: 5 s gives 4500 to 5500
    // ms.
    const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(every);
    std::uniform_int_distribution<long long> within(period.count() * 9 / 10, period.count() * 11 / 10);
    return std::chrono::milliseconds(within(random));
}

// Lines go out whole, or not at all once a stop has begun; a stop waits for the line
// being written, unless the reader holds it up (a full pipe, a stopped terminal).
class Lines {
public:
    // True while standard output takes what is written.
    bool print(const std::string& text)
    {
        printing_ = true;
        const bool taken = stopping_ || (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0);
        printing_ = false;
        return taken;
    }
    // From the thread that stops: no line begins after this, and the one being written,
    // if any, has gone out or been given up on by `giveUp`.
    void stop(Clock::time_point giveUp)
    {
        stopping_ = true;
        while (printing_ && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    // Each side sets its own flag before it reads the other's: one of them sees both.
    std::atomic<bool> printing_{false};
    std::atomic<bool> stopping_{false};
};

int WatchRounds(std::chrono::milliseconds wait, std::chrono::seconds every, bool json,
                const std::vector<AskTarget>& ask, Lines& lines)
{
    std::mt19937 random{std::random_device{}()};
    // One for every round: a name is asked for again only once what was found ages, and
    // a hung name server holds no more threads than one round may.
    ReverseNames names;
    WatchedCopies watched;
    for (bool first = true;; first = false) {
        const Clock::time_point next = Clock::now() + Spread(every, random);
        try {
            for (const WatchedCopies::Change& change : watched.round(LookRoundDescribed(wait, names, ask)))
                if (!lines.print(WatchLine(EventName(change.kind), change.copy, json)))
                    return 0;
        } catch (const std::exception& e) {
            SayOnStandardError(e.what());
            if (first)
                return 2;
        }
        if (!OutputReadUntil(next))
            return 0;
    }
}

} // namespace

int RunWatch(std::chrono::milliseconds wait, std::chrono::seconds every, bool json, const std::vector<AskTarget>& ask)
{
    // Before any thread: the one below takes the stop signals, no other.
    BlockStopSignals();
    Lines lines;
    std::atomic<bool> ending{false};
    StoppableThread stopper(
        [&ending, &lines] {
            WaitForStopSignal();
            if (ending)
                return;
            lines.stop(Clock::now() + StuckThreadGrace);
            std::_Exit(0);
        },
        [&ending] {
            ending = true;
            WakeStopSignalWait();
        });
    const int status = WatchRounds(wait, every, json, ask, lines);
    stopper.stop();
    return status;
}
