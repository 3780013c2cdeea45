#pragma once

#include <cstddef>
#include <string_view>

// The longest start of `text` of at most `maxBytes` bytes that does not end inside a
// UTF-8 character: a cut there leaves no broken sequence behind. Bytes that are not
// UTF-8 count as characters of their own.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);
