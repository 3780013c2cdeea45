#include "net/Interfaces.h"

#include "net/SocketApi.h"
#include "net/UdpSocket.h"

std::string UnreadableInterfacesText(const std::string& failure)
{
    return "the network interfaces cannot be read (" + failure +
           "), so this copy can neither ask nor answer anyone until they can";
}

std::optional<Ipv4> RouteSourceTo(Ipv4 destination)
{
    try {
        UdpSocket probe;
        // Linux refuses to connect a UDP socket to a broadcast address without this permission.
        probe.setBroadcast(destination == LimitedBroadcast);
        // Connecting a UDP socket only picks the route; nothing is sent.
        const sockaddr_in to = ToSockaddr(destination, 9);
        if (::connect(probe.native(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            return std::nullopt;
        sockaddr_in local{};
        SocketLength length = sizeof local;
        if (::getsockname(probe.native(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return std::nullopt;
        const Ipv4 address = FromSockaddr(local);
        if (address == AnyAddress)
            return std::nullopt;
        return address;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Ipv4> BroadcastSourceAddress()
{
    return RouteSourceTo(LimitedBroadcast);
}

const InterfaceAddress* MostSpecificSubnet(Ipv4 address, const std::vector<InterfaceAddress>& interfaces)
{
    const InterfaceAddress* best = nullptr;
    for (const InterfaceAddress& i : interfaces)
        if (i.onSubnet(address) && (!best || i.netmask.value > best->netmask.value))
            best = &i;
    return best;
}
