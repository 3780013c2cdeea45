#pragma once
// For tests on this machine: raw datagrams to the discovery port, and the log's format.

#include "discovery/Protocol.h"
#include "net/UdpSocket.h"
#include "net/SocketApi.h"

#include <QRegularExpression>

#include <optional>
#include <string>
#include <string_view>

// Sends `payload` as one datagram to `to`:DiscoveryPort; returns what sendto returned.
inline long long SendRaw(const UdpSocket& sender, std::string_view payload, Ipv4 to = LoopbackAddress)
{
    const sockaddr_in address = ToSockaddr(to, DiscoveryPort);
#ifdef _WIN32
    const int length = static_cast<int>(payload.size());
#else
    const std::size_t length = payload.size();
#endif
    return ::sendto(sender.native(), payload.data(), length, 0, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address);
}

inline long long SendRaw(std::string_view payload)
{
    const UdpSocket sender;
    return SendRaw(sender, payload);
}

// A socket bound to `address`:`port`, to catch what is sent there.
inline UdpSocket BoundSocket(Ipv4 address, std::uint16_t port)
{
    UdpSocket socket;
    const sockaddr_in at = ToSockaddr(address, port);
    ::bind(socket.native(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
    return socket;
}

// The next datagram at `socket`, if one comes within `ms` (0: only if one waits now).
inline std::optional<std::string> ReceiveWithin(const UdpSocket& socket, int ms)
{
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket.native(), &ready);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    if (::select(int(socket.native()) + 1, &ready, nullptr, nullptr, &wait) != 1)
        return std::nullopt;
    char buffer[8192];
    const auto n = ::recv(socket.native(), buffer, sizeof buffer, 0);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

// The start of the line the log writes for each datagram: "[" + time + "] Received: ".
inline const QRegularExpression& ReceivedPrefix()
{
    static const QRegularExpression prefix(QStringLiteral("^\\[\\d{1,2}:\\d\\d:\\d\\d( [AaPp][Mm])?\\] Received: "));
    return prefix;
}
