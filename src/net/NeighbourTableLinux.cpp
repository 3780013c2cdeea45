#include "net/NeighbourTable.h"

#include <fstream>
#include <sstream>

NeighbourTable ReadNeighbourTable()
{
    // The reader's own network namespace's table.
    std::ifstream file("/proc/net/arp");
    std::ostringstream text;
    text << file.rdbuf();
    return ParseProcNetArp(text.str());
}
