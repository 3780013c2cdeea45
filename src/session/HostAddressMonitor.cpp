#include "session/HostAddressMonitor.h"

#include "session/DebugCategories.h"
#include "net/HostLookup.h"
#include "net/InterfaceNotices.h"

#include <condition_variable>
#include <mutex>

struct HostAddressMonitor::State {
    // Opened before the first read, so that no change falls between the two.
    InterfaceNotices notices;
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

    // One change comes as a burst of notices (a VPN coming up adds a link, an address
    // and routes): they are taken until none has come for SettleQuiet, for at most
    // SettleMost, and answered with one read.
    InterfaceNotices::Wait settle()
    {
        const auto until = std::chrono::steady_clock::now() + SettleMost;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return InterfaceNotices::Wait::Changed;
            const auto got = notices.wait(std::min<std::chrono::milliseconds>(SettleQuiet, left));
            if (got == InterfaceNotices::Wait::Woken)
                return got;
            if (got == InterfaceNotices::Wait::TimedOut)
                return InterfaceNotices::Wait::Changed;
        }
    }

    void watchInterfaces()
    {
        std::optional<std::chrono::milliseconds> period;
        if (!notices.heard()) {
            period = InterfacePeriod;
            qCDebug(lcNet).noquote() << "interface changes are not heard from the system (" << notices.failure().c_str()
                                     << "): the interfaces are read every second";
        }
        for (;;) {
            auto got = notices.wait(period);
            if (got == InterfaceNotices::Wait::Changed)
                got = settle();
            if (got == InterfaceNotices::Wait::Woken) {
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
                continue;
            }
            const bool moved = readInterfaces();
            qCDebug(lcNet) << "interfaces read:" << (moved ? "changed" : "as they were");
            if (moved) {
                // An address that came or went may be the one the name maps to.
                std::lock_guard lock(mutex);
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
    // Both end on the same word: the flag, the name thread's condition, the notices.
    const auto wake = [state = state_] {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
        state->changed.notify_all();
        state->notices.wake();
    };
    // Until the name is known, each interface's own address stands in for it.
    name_ = StoppableThread([state = state_] { state->watchName(); }, wake);
    interfaces_ = StoppableThread([state = state_] { state->watchInterfaces(); }, wake);
}

void HostAddressMonitor::beginStop()
{
    if (stopBegan_)
        return;
    stopBegan_ = StoppableThread::Clock::now();
    interfaces_.requestStop();
    name_.requestStop();
}

HostAddressMonitor::~HostAddressMonitor()
{
    beginStop();
    interfaces_.stop();
    // A lookup that hangs ends on its own later; its thread holds the state it needs.
    name_.stopBy(*stopBegan_ + StuckThreadGrace);
}

HostAddressMonitor::Snapshot HostAddressMonitor::current() const
{
    std::lock_guard lock(state_->mutex);
    return state_->snapshot;
}
