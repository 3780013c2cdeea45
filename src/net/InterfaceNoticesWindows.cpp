#include "net/InterfaceNotices.h"

#include "thread/Monitor.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <utility>

namespace {
struct Arrived {
    bool changed = false;
    bool woken = false;
};
} // namespace

// Windows: the IP helper's change notifications for interfaces, unicast addresses and
// routes, which call back on a system thread that the waiting thread is woken from.
struct InterfaceNotices::Native {
    Monitor<Arrived> arrived;
    HANDLE interfaces = nullptr;
    HANDLE addresses = nullptr;
    HANDLE routes = nullptr;
    std::string failure;

    void notice()
    {
        arrived.change([](Arrived& now) { now.changed = true; });
    }

    // What changed is read afterwards anyway: each kind's row is passed over.
    template <class Row>
    static void WINAPI OnChange(PVOID self, Row, MIB_NOTIFICATION_TYPE)
    {
        static_cast<Native*>(self)->notice();
    }

    void open()
    {
        // Wine's registrations are stubs that accept and never call back: there, poll.
        if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"); ntdll && GetProcAddress(ntdll, "wine_get_version")) {
            failure = "Wine does not deliver the IP helper's change notifications";
            return;
        }
        DWORD error = NotifyIpInterfaceChange(AF_INET, OnChange<PMIB_IPINTERFACE_ROW>, this, FALSE, &interfaces);
        const char* what = "NotifyIpInterfaceChange";
        if (error == NO_ERROR) {
            error = NotifyUnicastIpAddressChange(AF_INET, OnChange<PMIB_UNICASTIPADDRESS_ROW>, this, FALSE, &addresses);
            what = "NotifyUnicastIpAddressChange";
        }
        if (error == NO_ERROR) {
            error = NotifyRouteChange2(AF_INET, OnChange<PMIB_IPFORWARD_ROW2>, this, FALSE, &routes);
            what = "NotifyRouteChange2";
        }
        if (error != NO_ERROR) {
            failure = std::string(what) + " failed with error " + std::to_string(error);
            close();
        }
    }

    // Returns once no callback runs any more.
    void close()
    {
        for (HANDLE* handle : {&interfaces, &addresses, &routes}) {
            if (*handle)
                CancelMibChangeNotify2(*handle);
            *handle = nullptr;
        }
    }
};

InterfaceNotices::InterfaceNotices()
    : native_(std::make_unique<Native>())
{
    native_->open();
}

InterfaceNotices::~InterfaceNotices() { native_->close(); }

bool InterfaceNotices::heard() const { return native_->failure.empty(); }
const std::string& InterfaceNotices::failure() const { return native_->failure; }

InterfaceNotices::Wait InterfaceNotices::wait(std::optional<std::chrono::milliseconds> timeout)
{
    auto locked = native_->arrived.lock();
    const auto ready = [](const Arrived& now) { return now.woken || now.changed; };
    if (timeout)
        locked.waitUntil(Monitor<Arrived>::Clock::now() + *timeout, ready);
    else
        locked.wait(ready);
    if (std::exchange(locked->woken, false))
        return Wait::Woken;
    if (std::exchange(locked->changed, false))
        return Wait::Changed;
    return Wait::TimedOut;
}

void InterfaceNotices::wake()
{
    native_->arrived.change([](Arrived& now) { now.woken = true; });
}
