#include "channel/ChannelProtocol.h"

#include <algorithm>

namespace channel {

QByteArray DiscoverRequest(std::chrono::milliseconds wait)
{
    return "discover " + QByteArray::number(qint64(wait.count())) + '\n';
}

QByteArray WithoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<std::chrono::milliseconds> ParseDiscoverRequest(QByteArrayView line)
{
    constexpr QByteArrayView Verb("discover ");
    if (!line.startsWith(Verb))
        return std::nullopt;
    const QByteArrayView number = line.sliced(Verb.size());
    if (number.isEmpty() || number.size() > 5 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::chrono::milliseconds wait{number.toLongLong()};
    if (wait < ShortestWait || wait > LongestWait)
        return std::nullopt;
    return wait;
}

} // namespace channel
