#include "net/UdpServer.h"

#include "net/SocketError.h"

#include <vector>

#ifdef __linux__
#define QUORVEL_HAVE_RECVMMSG 1
#endif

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

struct ReceiveBatch::Native {
#ifdef QUORVEL_HAVE_RECVMMSG
    std::vector<mmsghdr> headers;
    std::vector<iovec> vectors;
#endif
    std::vector<sockaddr_in> sources;
};

ReceiveBatch::ReceiveBatch(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity)
    , buffers_(new char[capacity_ * EndpointBufferSize])
    , datagrams_(new Datagram[capacity_])
    , native_(std::make_unique<Native>())
{
    native_->sources.resize(capacity_);
#ifdef QUORVEL_HAVE_RECVMMSG
    native_->headers.resize(capacity_);
    native_->vectors.resize(capacity_);
    for (std::size_t i = 0; i < capacity_; ++i) {
        native_->vectors[i] = {buffers_.get() + i * EndpointBufferSize, EndpointBufferSize};
        msghdr& h = native_->headers[i].msg_hdr;
        h.msg_iov = &native_->vectors[i];
        h.msg_iovlen = 1;
        h.msg_name = &native_->sources[i];
    }
#endif
}

ReceiveBatch::~ReceiveBatch() = default;

void UdpServer::activate(Ipv4 address, std::uint16_t port)
{
    UdpSocket created;
    const sockaddr_in at = ToSockaddr(address, port);
    if (::bind(created.native(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        const int code = WsaCodeFromSystemError(LastSocketErrorNumber());
        if (code == 10048)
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

void UdpServer::receive(ReceiveBatch& batch)
{
    batch.count_ = 0;
    const NativeSocket s = socket_->native();
#ifdef QUORVEL_HAVE_RECVMMSG
    for (auto& h : batch.native_->headers) {
        h.msg_hdr.msg_namelen = sizeof(sockaddr_in);
        h.msg_hdr.msg_flags = 0;
        h.msg_len = 0;
    }
    int n;
    do {
        n = ::recvmmsg(s, batch.native_->headers.data(), static_cast<unsigned>(batch.capacity_),
                       MSG_WAITFORONE, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        ThrowLastSocketError();
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        const mmsghdr& h = batch.native_->headers[i];
        const std::size_t length = h.msg_len < EndpointBufferSize ? h.msg_len : EndpointBufferSize;
        batch.datagrams_[i] = {{batch.buffers_.get() + i * EndpointBufferSize, length},
                               FromSockaddr(batch.native_->sources[i]),
                               (h.msg_hdr.msg_flags & MSG_TRUNC) != 0};
    }
    batch.count_ = static_cast<std::size_t>(n);
#else
    SocketLength length = sizeof(sockaddr_in);
    const auto n = ::recvfrom(s, batch.buffers_.get(), static_cast<int>(EndpointBufferSize), 0,
                              reinterpret_cast<sockaddr*>(&batch.native_->sources[0]), &length);
    if (n < 0) {
        const int error = LastSocketErrorNumber();
#ifdef _WIN32
        if (error == WSAEMSGSIZE) { // the first EndpointBufferSize bytes were read
            batch.datagrams_[0] = {{batch.buffers_.get(), EndpointBufferSize},
                                   FromSockaddr(batch.native_->sources[0]), true};
            batch.count_ = 1;
            return;
        }
#endif
        throw SocketError(WsaCodeFromSystemError(error));
    }
    batch.datagrams_[0] = {{batch.buffers_.get(), static_cast<std::size_t>(n)},
                           FromSockaddr(batch.native_->sources[0]), false};
    batch.count_ = 1;
#endif
}

void UdpServer::wake() noexcept
{
    if (!socket_)
        return;
#ifdef _WIN32
    // Winsock does not release a blocked reader on shutdown; an empty datagram to
    // ourselves does, and the reader skips it.
    try {
        UdpSocket nudge;
        const Ipv4 to = boundAddress_ == AnyAddress ? LoopbackAddress : boundAddress_;
        const sockaddr_in at = ToSockaddr(to, boundPort_);
        ::sendto(nudge.native(), "", 0, 0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    } catch (...) {
    }
#else
    // On an unbound-peer UDP socket this reports ENOTCONN yet still releases the reader.
    ::shutdown(socket_->native(), SHUT_RD);
#endif
}
