// Any text, delimiter and index: ExtractToken never fails, and what it returns is a
// field of the text that holds no delimiter.
#include "text/Token.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    std::int32_t index;
    std::memcpy(&index, data, sizeof index);
    const std::size_t delimiterLength = data[4] % 4;
    data += 5;
    size -= 5;
    if (size < delimiterLength)
        return 0;
    const std::string_view delimiter(reinterpret_cast<const char*>(data), delimiterLength);
    const std::string_view text(reinterpret_cast<const char*>(data + delimiterLength), size - delimiterLength);

    const std::string field = ExtractToken(text, delimiter, index);
    if (field.size() > text.size() || (!field.empty() && text.find(field) == std::string_view::npos))
        __builtin_trap();
    if (!delimiter.empty() && field.find(delimiter) != std::string::npos)
        __builtin_trap();
    if (index <= 0 && !field.empty())
        __builtin_trap();
    return 0;
}
