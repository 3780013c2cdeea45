/*
 * Finds the user id behind a UDP port by scanning /proc/net/udp for the first socket with that
 * local port; the address it is bound to is not compared.
 */
#include "net/PortOwner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

std::optional<std::uint32_t> UdpPortOwner(std::uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        std::uint32_t uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        const auto colon = local.find(':');
        // The column is hex address, colon, hex port: "0100007F:0035" is port 53.
        if (colon != std::string::npos && std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
            return uid;
    }
    return std::nullopt;
}
