#include "net/UdpServer.h"

#include "net/SocketApi.h"
#include "net/SocketError.h"

#include <vector>

// Windows: one datagram a call, by recvfrom.
struct ReceiveBatch::Native {
    std::vector<sockaddr_in> sources;
};

ReceiveBatch::ReceiveBatch(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity)
    , buffers_(new char[capacity_ * EndpointBufferSize])
    , datagrams_(new Datagram[capacity_])
    , native_(std::make_unique<Native>())
{
    native_->sources.resize(capacity_);
}

ReceiveBatch::~ReceiveBatch() = default;

void UdpServer::receive(ReceiveBatch& batch)
{
    // Cleared first, so that a throw below leaves an empty batch, not the previous datagram.
    batch.count_ = 0;
    const NativeSocket s = socket_->native();
    SocketLength length = sizeof(sockaddr_in);
    const auto n = ::recvfrom(s, batch.buffers_.get(), static_cast<int>(EndpointBufferSize), 0,
                              reinterpret_cast<sockaddr*>(&batch.native_->sources[0]), &length);
    if (n < 0) {
        const int error = LastSocketErrorNumber();
        // Winsock fails an oversized read yet fills the buffer: a 9000-byte datagram is delivered
        // as 8192 bytes with the last field true.
        if (error == WSAEMSGSIZE) { // the first EndpointBufferSize bytes were read
            batch.datagrams_[0] = {{batch.buffers_.get(), EndpointBufferSize},
                                   FromSockaddr(batch.native_->sources[0]), true};
            batch.count_ = 1;
            return;
        }
        throw SocketError(WsaCodeFromSystemError(error));
    }
    // Zero is no failure here: an empty datagram gives a count of 1 with no bytes.
    batch.datagrams_[0] = {{batch.buffers_.get(), static_cast<std::size_t>(n)},
                           FromSockaddr(batch.native_->sources[0]), false};
    batch.count_ = 1;
}

void UdpServer::wake() noexcept
{
    if (!socket_)
        return;
    // Winsock does not release a blocked reader on shutdown; an empty datagram to
    // ourselves does, and the reader skips it.
    try {
        UdpSocket nudge;
        // Winsock cannot send to the any-address; a socket bound to it also hears loopback.
        const Ipv4 to = boundAddress_ == AnyAddress ? LoopbackAddress : boundAddress_;
        const sockaddr_in at = ToSockaddr(to, boundPort_);
        ::sendto(nudge.native(), "", 0, 0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    } catch (...) {
    }
}
