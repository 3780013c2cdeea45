#pragma once

#include <QLocalSocket>

#include <cstdint>
#include <optional>
#include <string>

// A local user as the system tells users apart: the user id. Windows tells them apart
// by SID, which this program numbers as it meets them (SYSTEM as 0, as root is).
using UserId = std::uint32_t;

// Who the user at the other end of a channel is to this user, as trust goes.
enum class Standing {
    thisUser,
    superuser, // root; SYSTEM on Windows
    serviceAccount,
    otherUser,
};

// The user of the program at the other end of a channel.
struct ChannelPeer {
    Standing standing;
    std::string name; // as messages name them: "user id 1000", or "user HOST\\name"
};

// The account the packaged service runs as (its unit's User=).
inline constexpr const char* ServiceAccount = "quorvel";

UserId ThisUser();
// The service account's user id, where this system has that account.
std::optional<UserId> ServiceAccountUser();
// The user of the process at the other end of a connected `socket` (or of the
// connection with the native `descriptor`); none when the system does not say.
std::optional<UserId> PeerUser(qintptr descriptor);
inline std::optional<UserId> PeerUser(const QLocalSocket& socket) { return PeerUser(socket.socketDescriptor()); }
// Who `user` is to this user, as trust goes.
inline Standing StandingOf(UserId user)
{
    if (user == ThisUser())
        return Standing::thisUser;
    if (user == 0)
        return Standing::superuser;
    return user == ServiceAccountUser() ? Standing::serviceAccount : Standing::otherUser;
}
// Who serves the channel that `socket` is connected to; none when the system does not
// say.
std::optional<ChannelPeer> ServerOf(const QLocalSocket& socket);
