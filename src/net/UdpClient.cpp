#include "net/UdpClient.h"

#include "net/SocketError.h"
#include "net/SocketApi.h"

#include <exception>

void UdpClient::activate()
{
    // Prepared before it is moved in, so a failure here leaves socket_ as it was.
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

std::size_t UdpClient::broadcastEach(std::span<const Broadcast> broadcasts, std::uint16_t port)
{
    UdpSocket& s = socket();
    s.setBroadcast(true);
    std::size_t sent = 0;
    std::exception_ptr firstFailure;
    for (const Broadcast& broadcast : broadcasts) {
        try {
#ifdef __linux__
            s.sendVia(broadcast.text, LimitedBroadcast, port, broadcast.via.index, broadcast.via.address);
#else
            s.sendTo(broadcast.text, broadcast.via.directedBroadcast(), port);
#endif
            ++sent;
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    // The loop catches what a send throws, so this runs before any failure is passed on. An empty
    // list returns 0 without throwing.
    s.setBroadcast(false);
    if (sent == 0 && firstFailure)
        std::rethrow_exception(firstFailure);
    return sent;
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
