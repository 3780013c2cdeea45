#include "text/Token.h"

std::string ExtractToken(std::string_view text, std::string_view delimiter, std::int32_t index)
{
    std::string_view rest = text;
    std::string_view field;
    std::int32_t i = 1;
    bool more = !rest.empty();
    while (i <= index && more) {
        const auto p = delimiter.empty() ? std::string_view::npos : rest.find(delimiter);
        if (p != std::string_view::npos) {
            field = rest.substr(0, p);
            rest.remove_prefix(p + delimiter.size());
            ++i;
            // An exhausted rest still holds one (empty) field after the delimiter;
            // the loop only stops once a search comes back empty-handed.
        } else {
            field = rest;
            more = false;
        }
    }
    return i < index ? std::string() : std::string(field);
}
