/*
 * Finds the makers of link-layer addresses by scanning CSV registry files line by line. Each line
 * is split and checked, then matched against the wanted addresses by prefix, and the longest
 * matching block wins. KnownMakers sits on top and remembers results, including that an address
 * has no maker, so that the files are read only for addresses it does not hold.
 */
#include "found/MakerRegistry.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// The CSV fields of `line` up to `count`: quoted ones may hold commas and "" for a quote.
std::vector<std::string> Fields(std::string_view line, std::size_t count)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    // Runs until one field too many has been started, which shows that the last wanted one is
    // complete; the resize below drops it. With count 3, a,"b, c",d,e gives a, then b, c as one
    // field, then d.
    for (std::size_t i = 0; i < line.size() && fields.size() <= count; ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r' && c != '\n') {
            fields.back() += c;
        }
    }
    fields.resize(std::min(fields.size(), count));
    return fields;
}

// Has no length check of its own: more than 16 digits would overflow, and no digits give 0. Its
// caller passes 6, 7 or 9.
std::optional<std::uint64_t> Hex(std::string_view digits)
{
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + std::uint64_t(digit);
    }
    return value;
}

} // namespace

std::optional<RegistryEntry> ParseRegistryLine(std::string_view line)
{
    const std::vector<std::string> fields = Fields(line, 3);
    if (fields.size() < 3)
        return std::nullopt;
    const std::string& assignment = fields[1];
    // Four bits a digit: 6, 7 and 9 digits are blocks of 24, 28 and 36 bits.
    if (assignment.size() != 6 && assignment.size() != 7 && assignment.size() != 9)
        return std::nullopt;
    const auto prefix = Hex(assignment);
    std::string organization = fields[2];
    // For a name of nothing but spaces the search returns npos, and npos + 1 is 0, so the whole
    // text is erased and the line is rejected below.
    organization.erase(organization.find_last_not_of(' ') + 1);
    if (!prefix || organization.empty())
        return std::nullopt;
    return RegistryEntry{int(assignment.size()) * 4, *prefix, std::move(organization)};
}

std::map<MacAddress, std::string> MakersOf(const std::vector<MacAddress>& addresses, std::string_view directory)
{
    std::vector<MacAddress> wanted;
    // Locally administered and group addresses are not assigned to a maker's interface, so a
    // matching prefix would mean nothing. When no others are left, the files are not opened.
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(wanted),
                 [](const MacAddress& mac) { return !mac.locallyAdministered() && !mac.group(); });
    std::map<MacAddress, std::string> makers;
    if (wanted.empty())
        return makers;
    // Each address is filed under its prefix at all three lengths, so a registry line costs one
    // search however many addresses are wanted. A multimap, as several addresses may share a
    // block.
    std::map<int, std::multimap<std::uint64_t, MacAddress>> byPrefix;
    for (const int bits : {24, 28, 36})
        for (const MacAddress& mac : wanted)
            byPrefix[bits].emplace(mac.prefix(bits), mac);
    std::map<MacAddress, int> bitsFound;
    for (const char* file : {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"}) {
        // A file that cannot be opened yields no lines and is passed over.
        std::ifstream registry(std::string(directory) + '/' + file);
        std::string line;
        while (std::getline(registry, line)) {
            const auto entry = ParseRegistryLine(line);
            if (!entry || !byPrefix.contains(entry->bits))
                continue;
            const auto [first, last] = byPrefix[entry->bits].equal_range(entry->prefix);
            for (auto match = first; match != last; ++match) {
                // A new entry starts at 0 bits, so any match beats it. A 28-bit block then
                // replaces a 24-bit one, but not the reverse, and of two equally long blocks the
                // first read stays.
                if (int& best = bitsFound[match->second]; entry->bits > best) {
                    best = entry->bits;
                    makers[match->second] = entry->organization;
                }
            }
        }
    }
    return makers;
}

std::map<MacAddress, std::string> KnownMakers::of(const std::vector<MacAddress>& addresses)
{
    std::vector<MacAddress> unknown;
    for (const MacAddress& mac : addresses)
        if (!known_.contains(mac))
            unknown.push_back(mac);
    if (!unknown.empty()) {
        if (known_.size() + unknown.size() > MaxKnown)
            known_.clear();
        const std::map<MacAddress, std::string> read = MakersOf(unknown, directory_);
        for (const MacAddress& mac : unknown) {
            const auto maker = read.find(mac);
            // Addresses without a maker are stored too; otherwise each call would read the files
            // again for them.
            known_[mac] = maker == read.end() ? std::string() : maker->second;
        }
    }
    std::map<MacAddress, std::string> makers;
    for (const MacAddress& mac : addresses)
        if (const auto maker = known_.find(mac); maker != known_.end() && !maker->second.empty())
            makers[mac] = maker->second;
    return makers;
}
