#include "discovery/FoundCopies.h"

#include "discovery/Protocol.h"

#include <algorithm>

namespace {

// The interface `source` was heard on: the one that holds it, or else the one with the
// most specific subnet around it.
const InterfaceAddress* HeardOn(Ipv4 source, const std::vector<InterfaceAddress>& interfaces)
{
    const InterfaceAddress* best = nullptr;
    for (const InterfaceAddress& i : interfaces) {
        if (i.address == source)
            return &i;
        if (i.onSubnet(source) && (!best || i.netmask.value > best->netmask.value))
            best = &i;
    }
    return best;
}

bool IsOwn(Ipv4 source, const std::vector<InterfaceAddress>& interfaces)
{
    return source.isLoopback() ||
           std::any_of(interfaces.begin(), interfaces.end(), [&](const InterfaceAddress& i) { return i.address == source; });
}

} // namespace

QJsonObject ToJson(const FoundCopy& copy)
{
    return {
        {QStringLiteral("address"), QString::fromStdString(copy.address.toString())},
        {QStringLiteral("interface"), QString::fromStdString(copy.heardOn)},
        {QStringLiteral("ms"), qint64(copy.after.count())},
        {QStringLiteral("own"), copy.own},
        // Bytes as the log shows them, one character each.
        {QStringLiteral("named"), QString::fromLatin1(copy.named.data(), qsizetype(copy.named.size()))},
    };
}

FoundCopy FoundCopyFromJson(const QJsonObject& object)
{
    FoundCopy copy;
    if (const auto address = Ipv4::parse(object.value(QStringLiteral("address")).toString().toStdString()))
        copy.address = *address;
    copy.heardOn = object.value(QStringLiteral("interface")).toString().toStdString();
    copy.after = std::chrono::milliseconds(object.value(QStringLiteral("ms")).toInteger());
    copy.own = object.value(QStringLiteral("own")).toBool();
    copy.named = object.value(QStringLiteral("named")).toString().left(FoundCopies::MaxNamed).toLatin1().toStdString();
    return copy;
}

void FoundCopies::heard(std::string_view payload, Ipv4 source, std::chrono::milliseconds after, const HostAddresses& host)
{
    if (!IsAnswer(payload))
        return;
    const std::lock_guard lock(mutex_);
    if (copies_.size() >= MaxCopies ||
        std::any_of(copies_.begin(), copies_.end(), [&](const FoundCopy& c) { return c.address == source; }))
        return;
    FoundCopy copy;
    copy.address = source;
    copy.named = std::string(payload.substr(0, std::min(payload.find(':'), MaxNamed)));
    if (const InterfaceAddress* on = HeardOn(source, host.interfaces))
        copy.heardOn = on->name;
    copy.after = after;
    copy.own = IsOwn(source, host.interfaces);
    copies_.push_back(std::move(copy));
}

std::vector<FoundCopy> FoundCopies::list() const
{
    const std::lock_guard lock(mutex_);
    return copies_;
}
