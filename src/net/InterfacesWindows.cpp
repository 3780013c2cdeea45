#include "net/Interfaces.h"

#include "net/SocketApi.h"

#include <iphlpapi.h>
#include <memory>
#include <string>

namespace {

std::string Utf8(const wchar_t* text)
{
    if (!text)
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating zero, so 1 means empty text and 0 a failed conversion.
    if (size <= 1)
        return {};
    std::string out(std::size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(std::size_t(size - 1));
    return out;
}

} // namespace

InterfaceReading ReadUpInterfaces()
{
    InterfaceReading reading;
    std::vector<InterfaceAddress>& result = reading.up;
    StartSockets();
    ULONG size = 16 * 1024;
    std::unique_ptr<char[]> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<char[]>(size);
        status = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                      nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    }
    if (status == ERROR_NO_DATA)
        return reading; // no adapter at all
    if (status != NO_ERROR) {
        reading.failure = "GetAdaptersAddresses failed with error " + std::to_string(status);
        return reading;
    }
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp)
            continue;
        const bool loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        const bool tunnel = a->IfType == IF_TYPE_TUNNEL || a->IfType == IF_TYPE_PPP;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET)
                continue;
            InterfaceAddress entry;
            entry.name = Utf8(a->FriendlyName);
            entry.address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr));
            const unsigned prefix = u->OnLinkPrefixLength > 32 ? 32u : u->OnLinkPrefixLength;
            entry.netmask = Ipv4{prefix == 0 ? 0u : ~std::uint32_t{0} << (32 - prefix)};
            entry.loopback = loopback;
            entry.index = a->IfIndex;
            entry.broadcast = !loopback && !tunnel;
            entry.running = true;
            result.push_back(entry);
        }
    }
    return reading;
}
