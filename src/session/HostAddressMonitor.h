#pragma once

#include "discovery/OwnAddress.h"
#include "thread/StoppableThread.h"

#include <chrono>
#include <functional>
#include <string>
#include <memory>
#include <optional>

// Keeps this host's addresses up to date on threads of its own, so that nobody who
// needs them waits for a resolver: the interfaces are read again when the system says
// they changed (every InterfacePeriod where it cannot say); the host name is looked up
// when the interfaces change, at most every NameSpacing, and otherwise every
// NamePeriod, so that an idle copy sleeps and asks its name server next to nothing.
class HostAddressMonitor {
public:
    using Snapshot = std::shared_ptr<const HostAddresses>;

    static constexpr std::chrono::seconds InterfacePeriod{1};
    static constexpr std::chrono::milliseconds SettleQuiet{10};
    static constexpr std::chrono::milliseconds SettleMost{50};
    static constexpr std::chrono::seconds NamePeriod{45};
    static constexpr std::chrono::seconds NameSpacing{15};

    // Reads the interfaces before returning; the host name follows on its own thread.
    HostAddressMonitor();
    // Returns promptly even while a host-name look-up hangs.
    ~HostAddressMonitor();
    HostAddressMonitor(const HostAddressMonitor&) = delete;
    HostAddressMonitor& operator=(const HostAddressMonitor&) = delete;

    // Never waits for a look-up.
    Snapshot current() const;
    // How many times the system has told of a change of interfaces, addresses or routes
    // (or, where it cannot tell, the interfaces were read again): a route learnt under
    // an older count may be stale.
    unsigned changes() const;

    // Told why the interfaces cannot be read when they cannot (at once if so now), and
    // with an empty text when they can again: on the thread that read them. One at a
    // time; the last set wins. It must outlive the monitor, or be replaced first.
    using ReadabilityTold = std::function<void(const std::string& unreadable)>;
    void tellReadability(ReadabilityTold told);

    // Asks both threads to end without waiting for them, so that the grace a hung
    // look-up is given runs beside whatever else is stopping. The destructor waits, for a
    // hung look-up at most `grace` from now: none for a terminal, which waits for nobody.
    void beginStop(std::chrono::milliseconds grace = StuckThreadGrace);

private:
    struct State;
    std::shared_ptr<State> state_;
    StoppableThread interfaces_;
    StoppableThread name_; // may hang in the resolver
    std::optional<StoppableThread::Clock::time_point> givenUpAt_; // on a hung look-up
};
