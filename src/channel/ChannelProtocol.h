#pragma once

#include "discovery/FoundCopies.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <optional>
#include <vector>

// The channel speaks in lines. A terminal asks once:
//   discover MS     look round and gather answers for MS milliseconds
// and the running copy replies with
//   found JSON      one line for each copy that answered, as FoundLine writes it,
//                   sent during the wait as answers are heard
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

// A copy as a channel passes it on: where its answer came from, what it named, how long
// it took. Nothing this host tells of it: a terminal finds that itself.
QByteArray FoundLine(const FoundCopy& copy);
// The copy a "found " line's record tells of, checked as a peer's words are: none when
// it is no JSON object, a member is missing or of another kind, the address could not
// be a copy's, the time is not a whole number from 0 to `longest`, or the name is
// longer than FoundCopies::MaxNamed or not Latin-1. What this host can see for itself
// (the interface, whether the copy is this host) comes from `interfaces`.
std::optional<FoundCopy> ParseFoundRecord(QByteArrayView record, std::chrono::milliseconds longest,
                                          const std::vector<InterfaceAddress>& interfaces);

} // namespace channel
