#pragma once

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
