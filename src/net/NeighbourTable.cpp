/*
 * Turns the text of the kernel's ARP table into a map from IPv4 to link-layer address, skipping a
 * line it cannot use instead of failing.
 */
#include "net/NeighbourTable.h"

#include <sstream>
#include <string>

NeighbourTable ParseProcNetArp(std::string_view text)
{
    // ATF_COM: the entry is complete; an unresolved one shows zeros.
    constexpr unsigned long Complete = 0x2;
    NeighbourTable table;
    std::istringstream lines{std::string(text)};
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, flags, mac;
        if (!(fields >> address >> type >> flags >> mac))
            continue;
        const auto ip = Ipv4::parse(address);
        const auto link = MacAddress::parse(mac);
        unsigned long flagBits = 0;
        try {
            // Base 16 accepts the "0x" prefix; text that is no number throws, which drops the
            // line.
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        // A repeated address keeps its last usable line.
        if (ip && link && (flagBits & Complete) && !link->group() && *link != MacAddress{})
            table[*ip] = *link;
    }
    return table;
}
