#include "net/UdpServer.h"

#include "net/SocketError.h"
#include "net/SocketApi.h"

#include <vector>

// Linux: a batch of datagrams a call, by recvmmsg.
struct ReceiveBatch::Native {
    std::vector<mmsghdr> headers;
    std::vector<iovec> vectors;
    std::vector<sockaddr_in> sources;
};

ReceiveBatch::ReceiveBatch(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity)
    , buffers_(new char[capacity_ * EndpointBufferSize])
    , datagrams_(new Datagram[capacity_])
    , native_(std::make_unique<Native>())
{
    // All three are sized before any address is taken, because a later reallocation would leave
    // the headers pointing at freed memory.
    native_->sources.resize(capacity_);
    native_->headers.resize(capacity_);
    native_->vectors.resize(capacity_);
    for (std::size_t i = 0; i < capacity_; ++i) {
        native_->vectors[i] = {buffers_.get() + i * EndpointBufferSize, EndpointBufferSize};
        msghdr& h = native_->headers[i].msg_hdr;
        h.msg_iov = &native_->vectors[i];
        h.msg_iovlen = 1;
        h.msg_name = &native_->sources[i];
    }
}

ReceiveBatch::~ReceiveBatch() = default;

void UdpServer::receive(ReceiveBatch& batch)
{
    // Emptied first, so a throw below leaves no datagrams in the batch. The socket must already
    // have been activated.
    batch.count_ = 0;
    const NativeSocket s = socket_->native();
    for (auto& h : batch.native_->headers) {
        h.msg_hdr.msg_namelen = sizeof(sockaddr_in);
        h.msg_hdr.msg_flags = 0;
        h.msg_len = 0;
    }
    int n;
    do {
        // MSG_WAITFORONE blocks for the first datagram only, then takes what is already queued.
        n = ::recvmmsg(s, batch.native_->headers.data(), static_cast<unsigned>(batch.capacity_),
                       MSG_WAITFORONE, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        ThrowLastSocketError();
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        const mmsghdr& h = batch.native_->headers[i];
        const std::size_t length = h.msg_len < EndpointBufferSize ? h.msg_len : EndpointBufferSize;
        // The payload points into the batch's buffer, so it holds until the batch is next filled
        // or destroyed.
        batch.datagrams_[i] = {{batch.buffers_.get() + i * EndpointBufferSize, length},
                               FromSockaddr(batch.native_->sources[i]),
                               (h.msg_hdr.msg_flags & MSG_TRUNC) != 0};
    }
    batch.count_ = static_cast<std::size_t>(n);
}

void UdpServer::wake() noexcept
{
    if (!socket_)
        return;
    // On an unbound-peer UDP socket this reports ENOTCONN yet still releases the reader.
    ::shutdown(socket_->native(), SHUT_RD);
}
