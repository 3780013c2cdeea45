#pragma once
// For tests on this machine: raw datagrams to the discovery port, and the log's format.

#include "Protocol.h"
#include "UdpSocket.h"

#include <QRegularExpression>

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

// The start of the line the log writes for each datagram: "[" + time + "] Received: ".
inline const QRegularExpression& ReceivedPrefix()
{
    static const QRegularExpression prefix(QStringLiteral("^\\[\\d{1,2}:\\d\\d:\\d\\d( [AaPp][Mm])?\\] Received: "));
    return prefix;
}
