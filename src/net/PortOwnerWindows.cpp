/*
 * Reports no owner for any port, so callers must handle none.
 */
#include "net/PortOwner.h"

std::optional<std::uint32_t> UdpPortOwner(std::uint16_t)
{
    return std::nullopt;
}
