/*
 * Names the channels, picks the socket options for each platform and decides whom each end
 * accepts. A client and a server must both take their options here: on Linux an abstract name is
 * not found by a socket without the option. HolderOf makes a real connection to learn who listens.
 */
#include "channel/ChannelAddress.h"

#ifdef __linux__
#include <unistd.h>
#endif

ChannelAddress UserChannel()
{
#ifdef _WIN32
    // Pipe names are not case-sensitive and take any character but a backslash.
    QString user = qEnvironmentVariable("USERNAME").toLower();
    user.remove(QLatin1Char('\\'));
    return {QStringLiteral("quorvel-") + user, false};
#else
    return {QStringLiteral("quorvel-%1").arg(::geteuid()), false};
#endif
}

ChannelAddress OpenChannel()
{
    return {QStringLiteral("quorvel"), true};
}

QLocalServer::SocketOptions ServerOptions(const ChannelAddress& address)
{
#ifdef __linux__
    (void)address;
    // Abstract names carry no file permissions, so `everyone` cannot be enforced here; Serves does
    // it for each connection.
    return QLocalServer::AbstractNamespaceOption;
#else
    return address.everyone ? QLocalServer::WorldAccessOption : QLocalServer::UserAccessOption;
#endif
}

QLocalSocket::SocketOptions SocketOptions()
{
#ifdef __linux__
    return QLocalSocket::AbstractNamespaceOption;
#else
    return QLocalSocket::NoOptions;
#endif
}

bool Believed(const ChannelAddress& channel, UserId holder, UserId self, std::optional<UserId> serviceAccount)
{
    if (holder == self)
        return true;
    // An empty serviceAccount equals no holder, leaving root alone besides the user.
    return channel.everyone && (holder == 0 || holder == serviceAccount);
}

bool Serves(const ChannelAddress& channel, UserId user, UserId self)
{
    return channel.everyone || user == self;
}

std::optional<UserId> HolderOf(const ChannelAddress& channel)
{
#ifdef __linux__
    QLocalSocket socket;
    socket.setSocketOptions(SocketOptions());
    socket.connectToServer(channel.name);
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    return PeerUser(socket);
#else
    (void)channel;
    return std::nullopt; // a pipe's clients are not told its server's user
#endif
}
