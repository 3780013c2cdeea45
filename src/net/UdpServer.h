#pragma once

#include "net/UdpSocket.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

// One datagram as read: at most EndpointBufferSize bytes of it.
struct Datagram {
    std::string_view payload;
    Ipv4 source;
    bool truncated = false;
};

// Buffers for reading several datagrams with one system call where the OS allows.
class ReceiveBatch {
public:
    explicit ReceiveBatch(std::size_t capacity = 32);
    ~ReceiveBatch();
    ReceiveBatch(const ReceiveBatch&) = delete;
    ReceiveBatch& operator=(const ReceiveBatch&) = delete;

    std::span<const Datagram> datagrams() const { return {datagrams_.get(), count_}; }

private:
    friend class UdpServer;
    struct Native;
    std::size_t capacity_;
    std::size_t count_ = 0;
    std::unique_ptr<char[]> buffers_;
    std::unique_ptr<Datagram[]> datagrams_;
    std::unique_ptr<Native> native_;
};

// The listening endpoint. Its one reader blocks in receive() without a time-out.
class UdpServer {
public:
    // Binds without address reuse: "Could not bind socket. Address and port are already
    // in use." when another socket holds the port.
    void activate(Ipv4 address, std::uint16_t port);
    bool active() const noexcept { return socket_.has_value(); }
    Ipv4 boundAddress() const noexcept { return boundAddress_; }
    std::uint16_t boundPort() const noexcept { return boundPort_; }

    // Waits without limit for at least one datagram and fills the batch with what is
    // waiting. After wake() it returns at once, possibly with nothing.
    void receive(ReceiveBatch& batch);

    // Releases a reader blocked in receive(), from any thread.
    void wake() noexcept;

private:
    std::optional<UdpSocket> socket_;
    Ipv4 boundAddress_;
    std::uint16_t boundPort_ = 0;
};
