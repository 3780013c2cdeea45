#pragma once

#include "Ipv4.h"
#include "SocketApi.h"

#include <cstdint>
#include <string_view>

// One IPv4 UDP socket, closed with its owner.
class UdpSocket {
public:
    // Throws NetError "Cannot allocate socket." when the system has none to give.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    NativeSocket native() const noexcept { return handle_; }

    void setBroadcast(bool enabled);
    // Sends the whole text as one datagram, or throws.
    void sendTo(std::string_view text, Ipv4 address, std::uint16_t port);

private:
    NativeSocket handle_;
};

// Size of the endpoints' buffer: the largest datagram sent or read whole.
inline constexpr std::size_t EndpointBufferSize = 8192;
