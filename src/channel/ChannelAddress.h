#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>

// Where a running copy offers its channel and who may use it. On Linux the names are
// abstract sockets, which belong to the network namespace, as port 34567 does: a
// terminal reaches the copy that hears the same network, whatever its files. On
// Windows they are named pipes.
struct ChannelAddress {
    QString name;
    bool everyone = false; // any local user; otherwise the copy's own user only
};

// The channel of a copy run by this user: a window, or a headless copy.
ChannelAddress UserChannel();
// The channel a copy opens to every local user, as the packaged service does.
ChannelAddress OpenChannel();

QLocalServer::SocketOptions ServerOptions(const ChannelAddress& address);
QLocalSocket::SocketOptions SocketOptions();

// Whether the process at the other end of `socket` runs as this process's user. True
// where the system checks that itself (a named pipe made for one user).
bool SameUserAtOtherEnd(const QLocalSocket& socket);
