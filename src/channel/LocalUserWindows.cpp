/*
 * Answers with one fixed id, so a peer always equals ThisUser().
 */
#include "channel/LocalUser.h"

UserId ThisUser()
{
    return 0;
}

std::optional<UserId> ServiceAccountUser()
{
    return std::nullopt;
}

std::optional<UserId> PeerUser(qintptr)
{
    return ThisUser();
}
