#pragma once

#include "net/Interfaces.h"
#include "net/UdpSocket.h"

#include <span>
#include <string>

#include <optional>

// The sending endpoint: requests and answers leave from it, from two threads at once.
class UdpClient {
public:
    // Allocates the socket with broadcast permission off. The system binds it to an
    // ephemeral port at the first send.
    void activate();
    bool active() const noexcept { return socket_.has_value(); }

    // Sends each text to every host of its interface's segment: to 255.255.255.255 out
    // of that interface, or, where the system cannot choose the interface, to its
    // directed broadcast. The permission is on for these sends only. One failing
    // interface does not stop the others; when none could send, the first failure is
    // thrown. Returns how many left.
    using Broadcast = InterfaceBroadcast;
    std::size_t broadcastEach(std::span<const Broadcast> broadcasts, std::uint16_t port);

    void send(std::string_view text, Ipv4 address, std::uint16_t port);

    // Whether the socket may send broadcasts right now.
    bool broadcastPermitted() const;

private:
    UdpSocket& socket();
    std::optional<UdpSocket> socket_;
};
