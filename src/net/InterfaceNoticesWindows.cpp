#include "net/InterfaceNotices.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <condition_variable>
#include <mutex>

// Windows: the IP helper's change notifications for interfaces, unicast addresses and
// routes, which call back on a system thread; the waiting thread sleeps on a condition.
struct InterfaceNotices::Native {
    std::mutex mutex;
    std::condition_variable arrived;
    bool changed = false;
    bool woken = false;
    HANDLE interfaces = nullptr;
    HANDLE addresses = nullptr;
    HANDLE routes = nullptr;
    std::string failure;

    void notice()
    {
        std::lock_guard lock(mutex);
        changed = true;
        arrived.notify_all();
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
    std::unique_lock lock(native_->mutex);
    const auto ready = [&] { return native_->woken || native_->changed; };
    if (timeout)
        native_->arrived.wait_for(lock, *timeout, ready);
    else
        native_->arrived.wait(lock, ready);
    if (native_->woken) {
        native_->woken = false;
        return Wait::Woken;
    }
    if (native_->changed) {
        native_->changed = false;
        return Wait::Changed;
    }
    return Wait::TimedOut;
}

void InterfaceNotices::wake()
{
    std::lock_guard lock(native_->mutex);
    native_->woken = true;
    native_->arrived.notify_all();
}
