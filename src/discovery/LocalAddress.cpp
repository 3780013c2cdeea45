/*
 * Picks from a fresh system read, turning any exception into empty text.
 */
#include "LocalAddress.h"

#include "OwnAddress.h"

std::string GetLocalAddress()
{
    try {
        return LocalAddressText(ReadHostAddresses());
    } catch (...) {
        return {};
    }
}
