#pragma once

#include "net/Ipv4.h"
#include "net/MacAddress.h"

#include <map>
#include <string_view>

// Link-layer addresses of the neighbours this host has heard from or spoken to, as the
// system keeps them: read only, nothing is sent. Only complete entries; a neighbour on
// another segment is not in it (its packets came through a router).
using NeighbourTable = std::map<Ipv4, MacAddress>;

NeighbourTable ReadNeighbourTable();

// Linux's /proc/net/arp as text: the header line, then one line an entry.
NeighbourTable ParseProcNetArp(std::string_view text);
