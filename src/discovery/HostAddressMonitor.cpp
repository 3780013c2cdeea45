#include "discovery/HostAddressMonitor.h"

#include "net/HostLookup.h"

#include <condition_variable>
#include <mutex>

struct HostAddressMonitor::State {
    mutable std::mutex mutex; // never held while reading the system
    std::condition_variable changed;
    HostAddresses known;
    Snapshot snapshot = std::make_shared<const HostAddresses>();
    bool stopping = false;
    bool nameWanted = true;

    void publish() { snapshot = std::make_shared<const HostAddresses>(known); }

    // Returns false when the interfaces are as they were.
    bool readInterfaces()
    {
        auto interfaces = UpInterfaceAddresses();
        auto broadcastSource = BroadcastSourceAddress();
        std::lock_guard lock(mutex);
        if (interfaces == known.interfaces && broadcastSource == known.broadcastSource)
            return false;
        known.interfaces = std::move(interfaces);
        known.broadcastSource = broadcastSource;
        publish();
        return true;
    }

    void watchInterfaces()
    {
        std::unique_lock lock(mutex);
        while (!changed.wait_for(lock, InterfacePeriod, [&] { return stopping; })) {
            lock.unlock();
            const bool moved = readInterfaces();
            lock.lock();
            if (moved) {
                // An address that came or went may be the one the name maps to.
                nameWanted = true;
                changed.notify_all();
            }
        }
    }

    void watchName()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            nameWanted = false;
            lock.unlock();
            std::optional<Ipv4> address;
            if (const auto name = LocalHostName())
                address = ResolveFirstIpv4(*name);
            lock.lock();
            if (!known.nameLookedUp || known.nameAddress != address) {
                known.nameLookedUp = true;
                known.nameAddress = address;
                publish();
            }
            changed.notify_all();
            // Interfaces that keep changing (a flapping link) must not turn into queries.
            const auto lookedUp = std::chrono::steady_clock::now();
            changed.wait_until(lock, lookedUp + NameSpacing, [&] { return stopping; });
            changed.wait_until(lock, lookedUp + NamePeriod, [&] { return stopping || nameWanted; });
        }
    }
};

HostAddressMonitor::HostAddressMonitor()
    : state_(std::make_shared<State>())
{
    state_->readInterfaces();
    // Until the name is known, each interface's own address stands in for it.
    name_ = StoppableThread([state = state_] { state->watchName(); });
    interfaces_ = StoppableThread([state = state_] { state->watchInterfaces(); });
}

void HostAddressMonitor::beginStop()
{
    if (stopBegan_)
        return;
    stopBegan_ = StoppableThread::Clock::now();
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
}

HostAddressMonitor::~HostAddressMonitor()
{
    beginStop();
    interfaces_.join();
    // A lookup that hangs ends on its own later; its thread holds the state it needs.
    name_.finishBy(*stopBegan_ + StuckThreadGrace);
}

HostAddressMonitor::Snapshot HostAddressMonitor::current() const
{
    std::lock_guard lock(state_->mutex);
    return state_->snapshot;
}
