/*
 * Reads who asks from the start of a payload, trying localhost, then an address, and keeping any
 * other text as a name.
 */
#include "discovery/Requester.h"

#include "text/Token.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsLocalhost(std::string_view text)
{
    constexpr std::string_view Localhost = "localhost";
    // The four-iterator form also compares lengths, so "localhost1" does not match; the cast keeps
    // bytes above 127 valid for tolower.
    return std::equal(text.begin(), text.end(), Localhost.begin(), Localhost.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

Requester ParseRequester(std::string_view payload)
{
    std::string text = ExtractToken(payload, ":", 1);
    if (IsLocalhost(text))
        return LoopbackAddress;
    if (const auto address = Ipv4::parse(text))
        return *address;
    return text;
}
