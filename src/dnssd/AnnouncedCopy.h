#pragma once

#include "net/Ipv4.h"

#include <string>

// A copy as this host's mDNS responder tells of it: its record, resolved for IPv4.
// Everything in it is what some host on the network said of itself.
struct AnnouncedCopy {
    std::string instance;  // its instance name (bytes, at most one DNS label)
    std::string interfaceName; // where the responder heard of it
    Ipv4 address;          // not yet checked: see CouldBeCopy
    bool local = false;    // a record this machine announces
};
