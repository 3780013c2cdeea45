#include "command/Watch.h"

#include "command/DiscoverReport.h"
#include "command/TerminalLookRound.h"
#include "command/OutputReader.h"
#include "found/ReverseNames.h"
#include "found/WatchedCopies.h"
#include "headless/StopSignal.h"
#include "thread/StoppableThread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// A tenth either way, at random.
Clock::duration Spread(std::chrono::seconds every, std::mt19937& random)
{
    const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(every);
    std::uniform_int_distribution<long long> within(period.count() * 9 / 10, period.count() * 11 / 10);
    return std::chrono::milliseconds(within(random));
}

// True while standard output takes what is written.
bool Print(const std::string& text)
{
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

int WatchRounds(std::chrono::milliseconds wait, std::chrono::seconds every, bool json)
{
    std::mt19937 random{std::random_device{}()};
    // One for every round: a name is asked for again only once what was found ages, and
    // a hung name server holds no more threads than one round may.
    ReverseNames names;
    WatchedCopies watched;
    for (bool first = true;; first = false) {
        const Clock::time_point next = Clock::now() + Spread(every, random);
        try {
            for (const WatchedCopies::Change& change : watched.round(LookRoundDescribed(wait, names)))
                if (!Print(WatchLine(EventName(change.kind), change.copy, json)))
                    return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvel: %s\n", e.what());
            if (first)
                return 2;
        }
        if (!OutputReadUntil(next))
            return 0;
    }
}

} // namespace

int RunWatch(std::chrono::milliseconds wait, std::chrono::seconds every, bool json)
{
    // Before any thread: the one below takes the stop signals, no other. Lines are
    // written whole under the stream's lock, so ending between two is clean.
    BlockStopSignals();
    std::atomic<bool> ending{false};
    StoppableThread stopper(
        [&ending] {
            WaitForStopSignal();
            if (ending)
                return;
            std::fflush(stdout);
            std::_Exit(0);
        },
        [&ending] {
            ending = true;
            WakeStopSignalWait();
        });
    const int status = WatchRounds(wait, every, json);
    stopper.stop();
    return status;
}
