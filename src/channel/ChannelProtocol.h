#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <optional>

// The channel speaks in lines. A terminal asks once:
//   discover MS     look round and gather answers for MS milliseconds
// and the running copy replies with
//   found JSON      one line for each copy that answered, as ToJson writes it, sent
//                   during the wait as answers are heard
//   end             once the wait is over
// or instead with one line of
//   busy MS         others' turns came first for too long: ask again in MS
//   error TEXT      the request was not understood, or could not be sent
namespace channel {

inline constexpr std::chrono::milliseconds ShortestWait{100};
inline constexpr std::chrono::milliseconds LongestWait{60000};
// Longer than any request a terminal sends.
inline constexpr qsizetype MaxRequestLine = 32;

QByteArray DiscoverRequest(std::chrono::milliseconds wait);
// A line as read, without its line feed and any carriage return before it.
QByteArray WithoutLineEnd(QByteArray line);
// The wait asked for, or none when `line` (without its line feed) is no request.
std::optional<std::chrono::milliseconds> ParseDiscoverRequest(QByteArrayView line);

} // namespace channel
