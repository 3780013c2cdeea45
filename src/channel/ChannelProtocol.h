#pragma once

#include "discovery/FoundCopy.h"
#include "channel/WaitLimits.h"
#include "discovery/Protocol.h"
#include "net/Subnet.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <optional>
#include <vector>

// The channel's grammar, each way, and nowhere else. It speaks in lines. A terminal
// asks once:
//   discover MS vN [ask SUBNET,…]
//                   look round and gather answers for MS milliseconds, in version N of
//                   this grammar (a request without "vN" is version 1's); from version
//                   3, ask each address of the subnets (CIDR, at most MaxAskAddresses in
//                   all) alone too, the wait then counting from the last one asked
// and the running copy replies with
//   found JSON      one line for each copy that answered, as FoundLine writes it,
//                   sent during the wait as answers are heard
//   end             once the wait is over
// or instead with one line of
//   busy MS         others' turns came first for too long: ask again in MS
//   error TEXT      the request was not understood, is of another version, or could
//                   not be sent
namespace channel {

// The version this copy speaks; each side says plainly when the other speaks another.
inline constexpr int Version = 3;
// Longer than any request a terminal sends: the most subnets it may name, each a /32.
inline constexpr qsizetype MaxRequestLine = 64 + qsizetype(MaxAskAddresses) * 19;

// What a request asked: how long to look round, in which version of the grammar, and
// whom to ask alone.
struct Request {
    std::chrono::milliseconds wait;
    int version;
    std::vector<Subnet> ask = {};
};

QByteArray DiscoverRequest(std::chrono::milliseconds wait, const std::vector<Subnet>& ask = {});
// Every address a request's subnets ask, in order, once each: none past MaxAskAddresses.
std::vector<Ipv4> AskedAddresses(const std::vector<Subnet>& ask);
// A line as read, without its line feed and any carriage return before it.
QByteArray WithoutLineEnd(QByteArray line);
// The request `line` (without its line feed) makes, or none when it is none.
std::optional<Request> ParseDiscoverRequest(QByteArrayView line);

// The copy's replies, each a whole line.
QByteArray EndLine();
QByteArray BusyLine(std::chrono::milliseconds retryIn);
QByteArray ErrorLine(QByteArrayView text);
// What a copy says to a line that is no request.
inline constexpr const char* NotARequest = "not a request: discover MS vN expected";
// What it says to a request of another version than its own.
QByteArray OtherVersionText(int terminals);
// Whether an error's text is what a copy of version 1 said to a request it could not
// read, as it says to every request of a later version.
bool FromVersionOne(QByteArrayView text);

// One line of a reply as a terminal reads it.
struct Reply {
    enum class Kind { Found, End, Busy, Error, Unknown };
    Kind kind = Kind::Unknown;
    std::optional<FoundCopy> copy;       // Found: none when its record is not taken
    std::chrono::milliseconds retryIn{}; // Busy: 1 ms to 1 s, whatever it said
    QByteArray text;                     // Error, as the copy said it
};
// `line` without its line feed; records are checked as ParseFoundRecord does.
Reply ParseReplyLine(QByteArrayView line, std::chrono::milliseconds longest,
                     const std::vector<InterfaceAddress>& interfaces);

// A copy as a channel passes it on: where its answer came from, what it named, how long
// it took (null where it has not answered), how it was found and its DNS-SD name.
// Nothing this host tells of it: a terminal finds that itself.
QByteArray FoundLine(const FoundCopy& copy);
// The copy a "found " line's record tells of, checked as a peer's words are: none when
// it is no JSON object, a member is missing or of another kind, the address could not
// be a copy's, the time is not a whole number from 0 to `longest` (or null, for a copy
// found only by its record), the name is longer than MaxNamedBytes or not
// Latin-1, "via" is not as ViaText writes it, or the DNS-SD name is longer than a label. What this host can see for itself
// (the interface, whether the copy is this host) comes from `interfaces`.
std::optional<FoundCopy> ParseFoundRecord(QByteArrayView record, std::chrono::milliseconds longest,
                                          const std::vector<InterfaceAddress>& interfaces);

} // namespace channel
