#pragma once

#include <chrono>

namespace channel {

// How long a look round may listen, as --wait takes it and a channel's request names it.
inline constexpr std::chrono::milliseconds ShortestWait{100};
inline constexpr std::chrono::milliseconds LongestWait{60000};

} // namespace channel
