#include "discovery/FoundCopy.h"

#include "dnssd/AnnouncedCopy.h"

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
        return !i.loopback && (~i.netmask.value) > 1 && source == i.directedBroadcast();
    });
}

FoundCopy SeenFromHere(Ipv4 source, std::string_view named, std::chrono::milliseconds after,
                       const std::vector<InterfaceAddress>& interfaces)
{
    FoundCopy copy;
    copy.address = source;
    copy.named = std::string(named.substr(0, MaxNamedBytes));
    if (const InterfaceAddress* on = HeardOn(source, interfaces))
        copy.heardOn = on->name;
    copy.after = after;
    copy.own = IsOwn(source, interfaces);
    // Only an answer to a request sent to it alone comes from off every subnet here.
    copy.via = copy.own || !copy.heardOn.empty() ? FoundVia{.broadcast = true} : FoundVia{.asked = true};
    return copy;
}

QString NamedText(const FoundCopy& copy)
{
    return QString::fromLatin1(copy.named.data(), qsizetype(copy.named.size()));
}

std::string ViaText(FoundVia via)
{
    std::string text;
    for (const auto& [holds, word] : {std::pair{via.broadcast, "broadcast"}, {via.asked, "ask"}, {via.dnsSd, "dns-sd"}})
        if (holds) {
            if (!text.empty())
                text += ',';
            text += word;
        }
    return text;
}

std::optional<FoundVia> ParseVia(std::string_view text)
{
    FoundVia via;
    for (;;) {
        const std::string_view word = text.substr(0, text.find(','));
        bool* slot = word == "broadcast" ? &via.broadcast : word == "ask" ? &via.asked : word == "dns-sd" ? &via.dnsSd : nullptr;
        if (!slot || *slot)
            return std::nullopt;
        *slot = true;
        if (word.size() == text.size())
            return via;
        text.remove_prefix(word.size() + 1);
    }
}

std::optional<FoundCopy> SeenByRecord(const AnnouncedCopy& record, const std::vector<InterfaceAddress>& interfaces)
{
    if (record.address.isLoopback() || !CouldBeCopy(record.address, interfaces))
        return std::nullopt;
    FoundCopy copy = SeenFromHere(record.address, record.address.toString(), std::chrono::milliseconds(0), interfaces);
    copy.via = FoundVia{.dnsSd = true};
    copy.own = copy.own || record.local;
    copy.announced = record.instance;
    return copy;
}

bool TakeAnswer(FoundCopy& known, FoundCopy seen)
{
    if (known.answered())
        return false;
    // Its record came first: the answer tells the rest.
    seen.via.dnsSd = true;
    seen.announced = std::move(known.announced);
    known = std::move(seen);
    return true;
}

void TakeRecord(FoundCopy& known, const AnnouncedCopy& record)
{
    if (!known.via.dnsSd) {
        known.via.dnsSd = true;
        known.announced = record.instance;
    }
}
