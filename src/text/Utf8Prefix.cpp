#include "text/Utf8Prefix.h"

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    // A character has at most three continuation bytes; a longer run is not UTF-8, and
    // each of its bytes stands alone.
    std::size_t cut = maxBytes;
    for (int back = 0; back < 3 && cut > 0 && continues(cut); ++back)
        --cut;
    if (continues(cut))
        cut = maxBytes;
    return text.substr(0, cut);
}
