#include "channel/LocalUser.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

UserId ThisUser()
{
    return ::geteuid();
}

std::optional<UserId> ServiceAccountUser()
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown account is a success with a null result, so both are tested.
    if (::getpwnam_r(ServiceAccount, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->pw_uid;
}

std::optional<UserId> PeerUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return std::nullopt;
    return peer.uid;
}

std::optional<ChannelPeer> ServerOf(const QLocalSocket& socket)
{
    const std::optional<UserId> user = PeerUser(socket);
    if (!user)
        return std::nullopt;
    return ChannelPeer{StandingOf(*user), "user id " + std::to_string(*user)};
}
