#pragma once

#include <cstddef>

inline constexpr std::size_t DefaultLogBudgetMegabytes = 256;
inline constexpr std::size_t BytesPerMegabyte = 1024 * 1024;

// Whatever the budget, no log may come near what the toolkit's containers can hold
// (2^31 characters in one string or document): this is its hard limit, in bytes.
inline constexpr std::size_t LogHardLimitBytes = std::size_t{1} << 30;

// The budget in bytes for `megabytes` (0: as much as the hard limit allows).
constexpr std::size_t LogBudgetBytes(std::size_t megabytes)
{
    return megabytes == 0 || megabytes > LogHardLimitBytes / BytesPerMegabyte ? LogHardLimitBytes
                                                                              : megabytes * BytesPerMegabyte;
}
