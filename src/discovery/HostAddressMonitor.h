#pragma once

#include "OwnAddress.h"

#include <chrono>
#include <memory>
#include <thread>

// Keeps this host's addresses up to date on threads of its own, so that nobody who
// needs them waits for a resolver: the interfaces are read every second, the host name
// looked up every few seconds and whenever the interfaces change.
class HostAddressMonitor {
public:
    using Snapshot = std::shared_ptr<const HostAddresses>;

    static constexpr std::chrono::seconds InterfacePeriod{1};
    static constexpr std::chrono::seconds NamePeriod{5};

    // Reads the interfaces before returning; the host name follows on its own thread.
    HostAddressMonitor();
    // Returns promptly even while a lookup hangs.
    ~HostAddressMonitor();
    HostAddressMonitor(const HostAddressMonitor&) = delete;
    HostAddressMonitor& operator=(const HostAddressMonitor&) = delete;

    // Never waits for a lookup.
    Snapshot current() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread interfaces_;
    std::thread name_;
};
