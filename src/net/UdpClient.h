#pragma once

#include "UdpSocket.h"

#include <optional>

// The sending endpoint: requests and answers leave from it, from two threads at once.
class UdpClient {
public:
    // Allocates the socket with broadcast permission off. The system binds it to an
    // ephemeral port at the first send.
    void activate();
    bool active() const noexcept { return socket_.has_value(); }

    // Sends to every host of the segment, with the permission switched on for this
    // send only; it is off again afterwards even when the send failed.
    void broadcast(std::string_view text, std::uint16_t port);
    void send(std::string_view text, Ipv4 address, std::uint16_t port);

    // Whether the socket may send broadcasts right now.
    bool broadcastPermitted() const;

private:
    UdpSocket& socket();
    std::optional<UdpSocket> socket_;
};
