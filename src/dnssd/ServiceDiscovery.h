#pragma once

#include "dnssd/AnnouncedCopy.h"

#include <QLoggingCategory>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// quorvel.dnssd: the responder's comings and goings, what it was told and what it told.
Q_DECLARE_LOGGING_CATEGORY(lcDnsSd)

inline constexpr const char* ServiceType = "_quorvel._udp";

// This copy's part in the LAN's own service discovery (DNS-SD), through the system's
// responder: avahi-daemon on Linux, the system's DNS-SD calls on Windows. It follows the
// responder: not there, gone, back again. None of that changes what else the copy does;
// each change of state is said once on lcDnsSd. All the waiting is on the responder
// library's own thread, never on the caller's.
class ServiceDiscovery {
public:
    using Found = std::function<void(const AnnouncedCopy&)>;

    // At most this many records are resolved or remembered per browse; the rest are
    // said once and left.
    static constexpr std::size_t MaxRecords = 1024;
    static constexpr std::size_t MaxResolving = 64;

    ServiceDiscovery();
    ~ServiceDiscovery();
    ServiceDiscovery(const ServiceDiscovery&) = delete;
    ServiceDiscovery& operator=(const ServiceDiscovery&) = delete;

    // Registers this copy as "Quorvel on HOSTNAME" (or the responder's alternative when
    // another has the name), port 34567, with the TXT txtvers=1 and version=, for as
    // long as this lives and whenever the responder is there.
    void announce();
    // Tells `found` of every copy's record from now on, once each time it is resolved,
    // on the responder's thread: it must be quick.
    void browse(Found found);

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

// The instance name a host of `hostName` announces itself with, cut whole-character to
// one DNS label (63 bytes).
std::string InstanceName(std::string_view hostName);
