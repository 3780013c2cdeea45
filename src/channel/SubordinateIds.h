#pragma once

#include "channel/LocalUser.h"

#include <functional>
#include <optional>
#include <string_view>

// Whose subordinate range holds `id`, as the system's subordinate-id file (/etc/subuid)
// gives them, a line "USER:FIRST:COUNT" each (USER a name or a number; a name is found by
// `userNamed`); none when no range holds it. A user's own namespace maps these ids, so
// a terminal of one is that user's, for the places and turns of a channel.
std::optional<UserId> SubordinateOwner(UserId id, std::string_view subuid,
                                       const std::function<std::optional<UserId>(std::string_view)>& userNamed);

// The person behind `id`: the owner of a subordinate range that holds it, otherwise
// `id` itself. Reads the system's file (none on Windows).
UserId PersonOf(UserId id);
