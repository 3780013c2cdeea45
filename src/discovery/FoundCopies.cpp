/*
 * Turns answers into a list with one entry per source address. heard() drops sources that
 * CouldBeCopy() rejects, then, under the mutex, sources already listed and anything beyond the
 * cap, and has SeenFromHere() build the entry. list() copies the entries under the same mutex, so
 * a reader holds nothing the receive thread may change.
 */
#include "discovery/FoundCopies.h"

#include <algorithm>

namespace {

// The interface `source` was heard on: the one that holds it, or else the one with the
// most specific subnet around it.
const InterfaceAddress* HeardOn(Ipv4 source, const std::vector<InterfaceAddress>& interfaces)
{
    const auto holder = std::find_if(interfaces.begin(), interfaces.end(),
                                     [&](const InterfaceAddress& i) { return i.address == source; });
    return holder != interfaces.end() ? &*holder : MostSpecificSubnet(source, interfaces);
}

bool IsOwn(Ipv4 source, const std::vector<InterfaceAddress>& interfaces)
{
    return source.isLoopback() ||
           std::any_of(interfaces.begin(), interfaces.end(), [&](const InterfaceAddress& i) { return i.address == source; });
}

} // namespace

bool CouldBeCopy(Ipv4 source, const std::vector<InterfaceAddress>& interfaces)
{
    if (source.isThisNetwork() || source.isMulticast() || source.isReserved())
        return false;
    // A /31 or /32 has no broadcast address of its own.
    return std::none_of(interfaces.begin(), interfaces.end(), [&](const InterfaceAddress& i) {
        // The inverted netmask is the host part: a /30 leaves 3 and is checked, a /31 leaves 1 and
        // is skipped.
        return !i.loopback && (~i.netmask.value) > 1 && source == i.directedBroadcast();
    });
}

FoundCopy SeenFromHere(Ipv4 source, std::string_view named, std::chrono::milliseconds after,
                       const std::vector<InterfaceAddress>& interfaces)
{
    FoundCopy copy;
    copy.address = source;
    copy.named = std::string(named.substr(0, FoundCopies::MaxNamed));
    if (const InterfaceAddress* on = HeardOn(source, interfaces))
        copy.heardOn = on->name;
    copy.after = after;
    copy.own = IsOwn(source, interfaces);
    return copy;
}

QString NamedText(const FoundCopy& copy)
{
    return QString::fromLatin1(copy.named.data(), qsizetype(copy.named.size()));
}

bool FoundCopies::heard(std::string_view answer, Ipv4 source, std::chrono::milliseconds after, const HostAddresses& host)
{
    if (!CouldBeCopy(source, host.interfaces))
        return false;
    const std::lock_guard lock(mutex_);
    // A later answer from a listed source changes neither its time nor its text.
    if (copies_.size() >= MaxCopies ||
        std::any_of(copies_.begin(), copies_.end(), [&](const FoundCopy& c) { return c.address == source; }))
        return false;
    // Without a colon find() gives npos, and substr() then keeps the whole answer.
    copies_.push_back(SeenFromHere(source, answer.substr(0, answer.find(':')), after, host.interfaces));
    return true;
}

std::vector<FoundCopy> FoundCopies::list() const
{
    const std::lock_guard lock(mutex_);
    return copies_;
}
