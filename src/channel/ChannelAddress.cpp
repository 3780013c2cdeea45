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

bool Believed(const ChannelAddress& channel, Standing holder)
{
    switch (holder) {
    case Standing::thisUser:
        return true;
    case Standing::superuser:
    case Standing::serviceAccount:
        return channel.everyone;
    case Standing::otherUser:
        break;
    }
    return false;
}

std::string NotBelievedText(const ChannelAddress& channel, const ChannelPeer& holder)
{
    // Built by appending: GCC 12 takes a chain of + here, in sanitizer builds, for a
    // write past a temporary's end.
    std::string text = "the channel ";
    text += channel.name.toStdString();
    text += " is held by ";
    text += holder.name;
    if (!channel.everyone) {
        text += ", not this user";
    } else {
#ifdef _WIN32
        text += ", neither SYSTEM nor this user";
#else
        text += ", neither root, the service's account ";
        text += ServiceAccount;
        text += " nor this user";
#endif
    }
    text += ": its results are not shown";
    return text;
}

bool Serves(const ChannelAddress& channel, UserId user, UserId self)
{
    return channel.everyone || user == self;
}

std::optional<ChannelPeer> HolderOf(const ChannelAddress& channel)
{
    QLocalSocket socket;
    socket.setSocketOptions(SocketOptions());
    socket.connectToServer(channel.name);
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    return ServerOf(socket);
}
