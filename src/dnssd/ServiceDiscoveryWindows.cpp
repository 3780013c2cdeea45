#include "dnssd/ServiceDiscovery.h"

#include <mutex>

// Windows has DNS-SD calls of its own from Windows 10 on; the toolchain this is built
// with declares none of them, and Wine has none. Until then a copy there is neither
// announced nor browses, and says so once.
struct ServiceDiscovery::Native {
};

namespace {
void SayOnce()
{
    static std::once_flag said;
    std::call_once(said, [] { qCDebug(lcDnsSd) << "no DNS-SD on this system: not announced, not browsed"; });
}
} // namespace

ServiceDiscovery::ServiceDiscovery() = default;
ServiceDiscovery::~ServiceDiscovery() = default;

void ServiceDiscovery::announce()
{
    SayOnce();
}

void ServiceDiscovery::browse(Found)
{
    SayOnce();
}
