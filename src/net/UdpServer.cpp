#include "net/UdpServer.h"

#include "net/SocketError.h"
#include "net/SocketApi.h"

// Receiving and waking the reader differ by platform: UdpServerLinux.cpp and
// UdpServerWindows.cpp.

namespace {

// Room for bursts while the reader is busy; the system caps what it grants.
constexpr int WantedReceiveBuffer = 16 * 1024 * 1024;

void EnlargeReceiveBuffer(NativeSocket s)
{
    int size = WantedReceiveBuffer;
#ifdef SO_RCVBUFFORCE
    if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0)
        return;
#endif
    // Without the privilege to exceed it, the system clamps this to its maximum.
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
}

} // namespace

void UdpServer::activate(Ipv4 address, std::uint16_t port)
{
    UdpSocket created;
    const sockaddr_in at = ToSockaddr(address, port);
    if (::bind(created.native(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        const int code = WsaCodeFromSystemError(LastSocketErrorNumber());
        if (code == WsaAddressInUse)
            throw NetError(CouldNotBindMessage);
        throw SocketError(code);
    }
    sockaddr_in bound{};
    SocketLength length = sizeof bound;
    if (::getsockname(created.native(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        ThrowLastSocketError();
    created.setBroadcast(false);
    EnlargeReceiveBuffer(created.native());
    boundAddress_ = FromSockaddr(bound);
    boundPort_ = ntohs(bound.sin_port);
    socket_ = std::move(created);
}
