#include "UdpSocket.h"

#include "SocketError.h"

#include <utility>

#ifdef _WIN32
namespace {
// Winsock needs starting once per process before the first socket.
struct WinsockSession {
    WinsockSession()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() { WSACleanup(); }
};
} // namespace
#endif

UdpSocket::UdpSocket()
{
#ifdef _WIN32
    static WinsockSession session;
#endif
    handle_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle_ == InvalidNativeSocket)
        throw NetError(CannotAllocateMessage);
}

UdpSocket::~UdpSocket()
{
    if (handle_ != InvalidNativeSocket)
        CloseNativeSocket(handle_);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidNativeSocket))
{
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    if (this != &other) {
        if (handle_ != InvalidNativeSocket)
            CloseNativeSocket(handle_);
        handle_ = std::exchange(other.handle_, InvalidNativeSocket);
    }
    return *this;
}

void UdpSocket::setBroadcast(bool enabled)
{
    int value = enabled ? 1 : 0;
    if (::setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        ThrowLastSocketError();
}

void UdpSocket::sendTo(std::string_view text, Ipv4 address, std::uint16_t port)
{
    if (text.size() > EndpointBufferSize)
        throw NetError(PackageTooBigMessage);
    const sockaddr_in to = ToSockaddr(address, port);
#ifdef _WIN32
    const int length = static_cast<int>(text.size());
#else
    const std::size_t length = text.size();
#endif
    const auto sent = ::sendto(handle_, text.data(), length, 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0)
        ThrowLastSocketError();
    if (static_cast<std::size_t>(sent) != text.size())
        throw NetError(NotAllBytesSentMessage);
}
