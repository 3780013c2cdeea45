/*
 * Converts IPv4 addresses between dotted text and a 32-bit number; parsing eats the text from the
 * front, one octet a pass.
 */
#include "net/Ipv4.h"

#include <charconv>

std::optional<Ipv4> Ipv4::parse(std::string_view text)
{
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        // Three digits at most also keep the number below 1000, so from_chars cannot overflow.
        if (digits == 0 || digits > 3)
            return std::nullopt;
        unsigned octet = 0;
        std::from_chars(text.data(), text.data() + digits, octet);
        if (octet > 255)
            return std::nullopt;
        value = (value << 8) | octet;
        text.remove_prefix(digits);
    }
    if (!text.empty())
        return std::nullopt;
    return Ipv4{value};
}

std::string Ipv4::toString() const
{
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24)
            out += '.';
        out += std::to_string((value >> shift) & 0xFFu);
    }
    return out;
}
