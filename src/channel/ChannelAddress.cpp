#include "channel/ChannelAddress.h"

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

ChannelAddress UserChannel()
{
#ifdef Q_OS_WIN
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
#ifdef Q_OS_LINUX
    (void)address;
    return QLocalServer::AbstractNamespaceOption;
#else
    return address.everyone ? QLocalServer::WorldAccessOption : QLocalServer::UserAccessOption;
#endif
}

QLocalSocket::SocketOptions SocketOptions()
{
#ifdef Q_OS_LINUX
    return QLocalSocket::AbstractNamespaceOption;
#else
    return QLocalSocket::NoOptions;
#endif
}

bool SameUserAtOtherEnd(const QLocalSocket& socket)
{
#ifdef Q_OS_LINUX
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::geteuid();
#else
    (void)socket;
    return true;
#endif
}
