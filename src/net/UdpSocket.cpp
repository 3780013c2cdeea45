#include "net/UdpSocket.h"

#include "net/SocketError.h"
#include "net/SocketApi.h"

#include <cstring>
#include <utility>

#ifdef _WIN32
void StartSockets()
{
    struct WinsockSession {
        WinsockSession()
        {
            WSADATA data;
            WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~WinsockSession() { WSACleanup(); }
    };
    // Built by the first call, even when threads race to it, and destroyed at normal process exit;
    // later calls do nothing.
    static WinsockSession session;
}
#endif

UdpSocket::UdpSocket()
{
    // On Windows socket() fails until Winsock has been started.
    StartSockets();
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
    // A self-move would close the handle and then store it again as if open.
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
    // 8192 bytes pass and 8193 throw; this also keeps the int cast below in range.
    if (text.size() > EndpointBufferSize)
        throw NetError(PackageTooBigMessage);
    const sockaddr_in to = ToSockaddr(address, port);
#ifdef _WIN32
    const int length = static_cast<int>(text.size());
#else
    const std::size_t length = text.size();
#endif
    checkSent(::sendto(handle_, text.data(), length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              text.size());
}

#ifdef __linux__
void UdpSocket::sendVia(std::string_view text, Ipv4 address, std::uint16_t port, unsigned interfaceIndex,
                        Ipv4 source)
{
    if (text.size() > EndpointBufferSize)
        throw NetError(PackageTooBigMessage);
    sockaddr_in to = ToSockaddr(address, port);
    iovec data{const_cast<char*>(text.data()), text.size()};
    // Aligned because the CMSG macros place a cmsghdr at its start.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // Must be set before CMSG_FIRSTHDR, which gives null when the length cannot hold a header.
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(interfaceIndex);
    // On a send this field is the source address, in network byte order.
    info.ipi_spec_dst.s_addr = htonl(source.value);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    checkSent(::sendmsg(handle_, &message, 0), text.size());
}
#endif

void UdpSocket::checkSent(long long sent, std::size_t size) const
{
    // Tested before the cast below, which would turn -1 into a huge size.
    if (sent < 0)
        ThrowLastSocketError();
    if (static_cast<std::size_t>(sent) != size)
        throw NetError(NotAllBytesSentMessage);
}
