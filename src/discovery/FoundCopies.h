#pragma once

#include "discovery/OwnAddress.h"
#include "net/Ipv4.h"

#include <QJsonObject>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A copy that answered a request: one per address answers came from.
struct FoundCopy {
    Ipv4 address;          // where its answer came from: an address the network vouches for
    std::string named;     // the address its answer names, as it wrote it (bytes, cut short)
    std::string heardOn;   // the interface of this host it was heard on; empty: none of them
    std::chrono::milliseconds after{0}; // from the request to its first answer
    bool own = false;      // this machine answered itself

    friend bool operator==(const FoundCopy&, const FoundCopy&) = default;
};

QJsonObject ToJson(const FoundCopy& copy);
// Empty address when the object is not one ToJson made.
FoundCopy FoundCopyFromJson(const QJsonObject& object);

// The answers heard since a request, one entry per source in the order first heard.
// Bounded whatever arrives: at most MaxCopies sources, at most MaxNamed bytes of each
// one's text. Safe to feed from the receive thread while another thread reads.
class FoundCopies {
public:
    static constexpr std::size_t MaxCopies = 1024;
    static constexpr std::size_t MaxNamed = 64;

    // Counts `payload` if it is an answer.
    void heard(std::string_view payload, Ipv4 source, std::chrono::milliseconds after, const HostAddresses& host);
    std::vector<FoundCopy> list() const;

private:
    mutable std::mutex mutex_;
    std::vector<FoundCopy> copies_;
};
