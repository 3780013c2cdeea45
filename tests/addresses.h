#pragma once

#include "net/Ipv4.h"

// An address as a test writes one; a test that writes no address is wrong.
inline Ipv4 Ip(const char* text)
{
    return *Ipv4::parse(text);
}
