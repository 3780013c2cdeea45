#pragma once

#include "net/Ipv4.h"
#include "net/NativeSocket.h"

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
#ifdef __linux__
    // The same, leaving by interface `interfaceIndex` with source `source` whatever the
    // routes say (IP_PKTINFO, which needs no privilege). Elsewhere there is no such
    // send: a broadcast goes to the interface's directed broadcast instead.
    void sendVia(std::string_view text, Ipv4 address, std::uint16_t port, unsigned interfaceIndex, Ipv4 source);
#endif

private:
    void checkSent(long long sent, std::size_t size) const;
    NativeSocket handle_;
};

#ifdef __linux__
inline constexpr bool CanSendViaInterface = true;
#else
inline constexpr bool CanSendViaInterface = false;
#endif

// Size of the endpoints' buffer: the largest datagram sent or read whole.
inline constexpr std::size_t EndpointBufferSize = 8192;
