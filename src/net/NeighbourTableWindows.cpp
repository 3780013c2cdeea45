/*
 * Builds the neighbour table from the system's IPv4 rows, keeping those with a usable six-byte
 * address. The system allocates the rows, so they are released after copying.
 */
#include "net/NeighbourTable.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

NeighbourTable ReadNeighbourTable()
{
    NeighbourTable table;
    MIB_IPNET_TABLE2* rows = nullptr;
    if (GetIpNetTable2(AF_INET, &rows) != NO_ERROR || !rows)
        return table;
    // From Probe on, the address is known (being checked, stale or fresh).
    for (ULONG i = 0; i < rows->NumEntries; ++i) {
        const MIB_IPNET_ROW2& row = rows->Table[i];
        // Unreachable and incomplete states are numbered below NlnsProbe, so one comparison drops
        // both.
        if (row.PhysicalAddressLength != 6 || row.State < NlnsProbe || row.State >= NlnsMaximum)
            continue;
        MacAddress mac;
        for (std::size_t b = 0; b < 6; ++b)
            mac.bytes[b] = row.PhysicalAddress[b];
        if (mac.group() || mac == MacAddress{})
            continue;
        table[Ipv4{ntohl(row.Address.Ipv4.sin_addr.s_addr)}] = mac;
    }
    FreeMibTable(rows);
    return table;
}
