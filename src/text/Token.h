#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Field `index` (counted from 1) of `text` split at `delimiter`, or empty text when
// there is no such field. Empty fields count; a trailing delimiter is followed by one
// empty field. A longer delimiter separates as a whole; an empty one never matches.
std::string ExtractToken(std::string_view text, std::string_view delimiter, std::int32_t index);
