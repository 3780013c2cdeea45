#include "found/CopyDetails.h"

void AddDetails(std::vector<FoundCopy>& copies, const std::map<Ipv4, std::string>& names,
                const NeighbourTable& neighbours, KnownMakers& knownMakers)
{
    std::vector<MacAddress> macs;
    for (FoundCopy& copy : copies) {
        if (const auto name = names.find(copy.address); name != names.end())
            copy.name = name->second;
        if (const auto mac = neighbours.find(copy.address); mac != neighbours.end()) {
            copy.mac = mac->second;
            macs.push_back(mac->second);
        }
    }
    const std::map<MacAddress, std::string> makers = knownMakers.of(macs);
    for (FoundCopy& copy : copies) {
        if (!copy.mac)
            continue;
        if (const auto maker = makers.find(*copy.mac); maker != makers.end())
            copy.maker = maker->second;
        else if (copy.mac->locallyAdministered())
            copy.maker = LocallyAdministered;
    }
}
