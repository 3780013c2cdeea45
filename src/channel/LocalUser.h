#pragma once

#include <QLocalSocket>

#include <cstdint>
#include <optional>

// A local user as the system tells users apart: the user id. On Windows, where a named
// pipe is made for one user and the system keeps the others out, a peer is always
// taken to be this user.
using UserId = std::uint32_t;

// The account the packaged service runs as (its unit's User=).
inline constexpr const char* ServiceAccount = "quorvel";

UserId ThisUser();
// The service account's user id, where this system has that account.
std::optional<UserId> ServiceAccountUser();
// The user of the process at the other end of a connected `socket` (or of the
// connection with the native `descriptor`); none when the system does not say.
std::optional<UserId> PeerUser(qintptr descriptor);
inline std::optional<UserId> PeerUser(const QLocalSocket& socket) { return PeerUser(socket.socketDescriptor()); }
