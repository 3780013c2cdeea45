#include "dnssd/ServiceDiscovery.h"

#include "text/Utf8Prefix.h"

Q_LOGGING_CATEGORY(lcDnsSd, "quorvel.dnssd", QtInfoMsg)

std::string InstanceName(std::string_view hostName)
{
    constexpr std::size_t LongestLabel = 63;
    return std::string(Utf8Prefix("Quorvel on " + std::string(hostName), LongestLabel));
}
