#include "UdpClient.h"

#include "SocketError.h"

void UdpClient::activate()
{
    UdpSocket created;
    created.setBroadcast(false);
    socket_ = std::move(created);
}

UdpSocket& UdpClient::socket()
{
    if (!socket_)
        activate();
    return *socket_;
}

void UdpClient::broadcast(std::string_view text, std::uint16_t port)
{
    UdpSocket& s = socket();
    s.setBroadcast(true);
    try {
        s.sendTo(text, LimitedBroadcast, port);
    } catch (...) {
        // Left on, it would let a later answer leave as a broadcast.
        s.setBroadcast(false);
        throw;
    }
    s.setBroadcast(false);
}

void UdpClient::send(std::string_view text, Ipv4 address, std::uint16_t port)
{
    socket().sendTo(text, address, port);
}

bool UdpClient::broadcastPermitted() const
{
    if (!socket_)
        return false;
    int value = 0;
    SocketLength length = sizeof value;
    if (::getsockopt(socket_->native(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value), &length) != 0)
        ThrowLastSocketError();
    return value != 0;
}
