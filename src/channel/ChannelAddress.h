#pragma once

#include "channel/LocalUser.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>

#include <optional>
#include <string>

// Where a running copy offers its channel and who may use it. On Linux the names are
// abstract sockets, which belong to the network namespace, as port 34567 does: a
// terminal reaches the copy that hears the same network, whatever its files. Anyone
// may bind an abstract name, so both ends ask the system who is at the other. On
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

// Whether a terminal takes what the holder of `channel` says: on a user's channel, from
// that user alone; on the open one, from root (SYSTEM), the service's account or itself.
bool Believed(const ChannelAddress& channel, Standing holder);
// Why a terminal shows nothing of what `holder` of `channel` says: one line.
std::string NotBelievedText(const ChannelAddress& channel, const ChannelPeer& holder);
// Whether a copy of user `self` offering `channel` serves a terminal of `user`.
bool Serves(const ChannelAddress& channel, UserId user, UserId self);

// The user whose program offers `channel` now; none when nobody does, or the system
// does not say.
std::optional<ChannelPeer> HolderOf(const ChannelAddress& channel);
