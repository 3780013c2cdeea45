#include "session/HostAddressMonitor.h"

#include "session/DebugCategories.h"
#include "net/HostLookup.h"
#include "net/InterfaceNotices.h"
#include "thread/Monitor.h"

#include <atomic>

namespace {
struct Known {
    HostAddresses addresses;
    HostAddressMonitor::ReadabilityTold told;
    HostAddressMonitor::Snapshot snapshot = std::make_shared<const HostAddresses>();
    bool stopping = false;
    bool nameWanted = true;

    void publish() { snapshot = std::make_shared<const HostAddresses>(addresses); }
};
} // namespace

struct HostAddressMonitor::State {
    // Opened before the first read, so that no change falls between the two.
    InterfaceNotices notices;
    Monitor<Known> known; // never held while reading the system
    std::atomic<unsigned> changes{0};

    // Returns false when the interfaces are as they were.
    bool readInterfaces()
    {
        InterfaceReading reading = ReadUpInterfaces();
        auto broadcastSource = BroadcastSourceAddress();
        auto locked = known.lock();
        HostAddresses& addresses = locked->addresses;
        const bool readabilityChanged = reading.failure.empty() != addresses.interfacesUnreadable.empty();
        if (reading.up == addresses.interfaces && broadcastSource == addresses.broadcastSource &&
            reading.failure == addresses.interfacesUnreadable)
            return false;
        addresses.interfaces = std::move(reading.up);
        addresses.broadcastSource = broadcastSource;
        addresses.interfacesUnreadable = std::move(reading.failure);
        locked->publish();
        if (readabilityChanged && locked->told) {
            // Its own copy, called without the lock: the callee may ask for the addresses.
            const auto told = locked->told;
            const std::string unreadable = addresses.interfacesUnreadable;
            locked.without([&] { told(unreadable); });
        }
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
            if (got != InterfaceNotices::Wait::Woken)
                changes.fetch_add(1, std::memory_order_release);
            if (got == InterfaceNotices::Wait::Changed)
                got = settle();
            if (got == InterfaceNotices::Wait::Woken) {
                if (known.lock()->stopping)
                    return;
                continue;
            }
            const bool moved = readInterfaces();
            // The burst that came while settling is in what was read.
            changes.fetch_add(1, std::memory_order_release);
            qCDebug(lcNet) << "interfaces read:" << (moved ? "changed" : "as they were");
            if (moved) // an address that came or went may be the one the name maps to
                known.change([](Known& now) { now.nameWanted = true; });
        }
    }

    void watchName()
    {
        auto locked = known.lock();
        while (!locked->stopping) {
            locked->nameWanted = false;
            const auto address = locked.without([] {
                const auto name = LocalHostName();
                return name ? ResolveFirstIpv4(*name) : std::nullopt;
            });
            if (!locked->addresses.nameLookedUp || locked->addresses.nameAddress != address) {
                locked->addresses.nameLookedUp = true;
                locked->addresses.nameAddress = address;
                locked->publish();
            }
            // Interfaces that keep changing (a flapping link) must not turn into queries.
            const auto lookedUp = std::chrono::steady_clock::now();
            locked.waitUntil(lookedUp + NameSpacing, [](const Known& now) { return now.stopping; });
            locked.waitUntil(lookedUp + NamePeriod,
                             [](const Known& now) { return now.stopping || now.nameWanted; });
        }
    }
};

HostAddressMonitor::HostAddressMonitor()
    : state_(std::make_shared<State>())
{
    state_->readInterfaces();
    // Both end on the same word: the flag, the name thread's condition, the notices.
    const auto wake = [state = state_] {
        state->known.change([](Known& now) { now.stopping = true; });
        state->notices.wake();
    };
    // Until the name is known, each interface's own address stands in for it.
    name_ = StoppableThread([state = state_] { state->watchName(); }, wake);
    interfaces_ = StoppableThread([state = state_] { state->watchInterfaces(); }, wake);
}

void HostAddressMonitor::beginStop(std::chrono::milliseconds grace)
{
    if (givenUpAt_)
        return;
    givenUpAt_ = StoppableThread::Clock::now() + grace;
    interfaces_.requestStop();
    name_.requestStop();
}

HostAddressMonitor::~HostAddressMonitor()
{
    beginStop();
    interfaces_.stop();
    // A look-up that hangs ends on its own later; its thread holds the state it needs.
    name_.stopBy(*givenUpAt_);
}

void HostAddressMonitor::tellReadability(ReadabilityTold told)
{
    auto locked = state_->known.lock();
    locked->told = std::move(told);
    if (locked->told && !locked->addresses.interfacesUnreadable.empty()) {
        const auto now = locked->told;
        const std::string unreadable = locked->addresses.interfacesUnreadable;
        locked.without([&] { now(unreadable); });
    }
}

HostAddressMonitor::Snapshot HostAddressMonitor::current() const
{
    return state_->known.lock()->snapshot;
}

unsigned HostAddressMonitor::changes() const
{
    return state_->changes.load(std::memory_order_acquire);
}
