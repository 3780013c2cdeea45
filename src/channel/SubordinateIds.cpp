#include "channel/SubordinateIds.h"

#include <charconv>
#include <cstdint>

namespace {

std::optional<std::uint64_t> Number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<UserId> SubordinateOwner(UserId id, std::string_view subuid,
                                       const std::function<std::optional<UserId>(std::string_view)>& userNamed)
{
    while (!subuid.empty()) {
        const std::size_t end = std::min(subuid.find('\n'), subuid.size());
        const std::string_view line = subuid.substr(0, end);
        subuid.remove_prefix(std::min(end + 1, subuid.size()));
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const auto start = Number(line.substr(first + 1, second - first - 1));
        const auto count = Number(line.substr(second + 1));
        if (!start || !count || id < *start || id - *start >= *count)
            continue;
        const std::string_view owner = line.substr(0, first);
        if (const auto number = Number(owner); number && *number <= UINT32_MAX)
            return UserId(*number);
        if (const auto named = userNamed(owner))
            return named;
    }
    return std::nullopt;
}
