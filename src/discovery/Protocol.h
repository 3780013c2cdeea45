#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint16_t DiscoveryPort = 34567;
inline constexpr std::string_view RequestSuffix = ":ipplz";
inline constexpr std::string_view AnswerSuffix = ":myip";
inline constexpr std::string_view RequestKeyword = "ipplz";

// Any payload holding the keyword, in exactly that case, asks for an answer.
constexpr bool IsRequest(std::string_view payload)
{
    return payload.find(RequestKeyword) != std::string_view::npos;
}

// What is not a request and holds ":myip" tells who answered: the text before its first
// ":" names the answering copy's address.
constexpr bool IsAnswer(std::string_view payload)
{
    return !IsRequest(payload) && payload.find(AnswerSuffix) != std::string_view::npos;
}

// Requests sent to addresses one at a time (past a router, where no broadcast goes) are
// paced this far apart, 250 a second, and this many at most in one look round: a /22.
inline constexpr int AskIntervalMs = 4;
inline constexpr std::size_t MaxAskAddresses = 1024;
