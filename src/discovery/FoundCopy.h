#pragma once

#include "discovery/OwnAddress.h"
#include "net/Ipv4.h"
#include "net/MacAddress.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AnnouncedCopy;

// How a copy was found; at least one of them.
struct FoundVia {
    bool broadcast = false; // it answered a request broadcast here
    bool asked = false;     // it answered a request sent to it alone, past a router
    bool dnsSd = false;     // its record in the LAN's DNS-SD
    friend bool operator==(const FoundVia&, const FoundVia&) = default;
};
// "broadcast", "ask" and "dns-sd", those that hold, joined by commas.
std::string ViaText(FoundVia via);
std::optional<FoundVia> ParseVia(std::string_view text);

// At most this many bytes of what an answer names are kept.
inline constexpr std::size_t MaxNamedBytes = 64;

// A copy that answered a request, or whose DNS-SD record was found: one per address.
struct FoundCopy {
    Ipv4 address;          // where its answer came from (an address the network vouches
                           // for), or what its record named, where it has not answered
    std::string named;     // the address its answer names, as it wrote it (bytes, cut short)
    std::string heardOn;   // the interface of this host it was heard on; empty: none of them
    std::chrono::milliseconds after{0}; // from the request to its first answer, if it answered
    bool own = false;      // this machine answered itself
    FoundVia via;
    std::string announced; // its DNS-SD instance name (bytes, at most one DNS label); empty: none

    bool answered() const { return via.broadcast || via.asked; }
    // What this host tells of it besides its answer (found/CopyDetails.h); empty where
    // unknown. Never taken from a channel's record: a terminal finds them itself.
    std::string name;               // its address's host name by reverse look-up (bytes)
    std::optional<MacAddress> mac;  // the link-layer address its answer came from
    std::string maker;              // whom the IEEE assigned that address's block to

    friend bool operator==(const FoundCopy&, const FoundCopy&) = default;
};

// Whether an answer from `source` may be a copy's: one rule for every way of looking
// round. No copy sends from 0.0.0.0/8, a multicast or reserved address (255.255.255.255
// among them), or the broadcast address of a subnet attached here.
bool CouldBeCopy(Ipv4 source, const std::vector<InterfaceAddress>& interfaces);

// The copy that answered from `source`, naming `named`, `after` the request, as this
// host sees it: which of its interfaces holds the source's subnet, and whether the
// source is this host itself.
FoundCopy SeenFromHere(Ipv4 source, std::string_view named, std::chrono::milliseconds after,
                       const std::vector<InterfaceAddress>& interfaces);

// A copy known by its DNS-SD record alone, or none when the record's address could not be
// a copy's or is a loopback one (the responder's record for this machine there).
std::optional<FoundCopy> SeenByRecord(const AnnouncedCopy& record, const std::vector<InterfaceAddress>& interfaces);
// `known` as its answer `seen` tells of it: a copy known by its record alone takes what
// the answer says and keeps its record; one that answered before stays as it was. True
// when it changed.
bool TakeAnswer(FoundCopy& known, FoundCopy seen);
// `known` marked as found by `record` too, unless it already was.
void TakeRecord(FoundCopy& known, const AnnouncedCopy& record);

// What a copy's answer named, one character for each byte, as the log shows it.
QString NamedText(const FoundCopy& copy);
