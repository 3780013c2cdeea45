// The whole decision on one datagram: source and payload in, the logged text and the
// answer's destination (if any) out. Checks that the log never carries a CR or a zero
// byte and that no answer goes anywhere the policy forbids. The policy keeps its state
// across inputs, with a clock that the input moves forward.
#include "discovery/AnswerPolicy.h"
#include "discovery/LogLine.h"
#include "discovery/Protocol.h"
#include "discovery/Requester.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const std::vector<InterfaceAddress> Interfaces = {
    {Ipv4::fromOctets(127, 0, 0, 1), Ipv4::fromOctets(255, 0, 0, 0), true},
    {Ipv4::fromOctets(192, 168, 1, 20), Ipv4::fromOctets(255, 255, 255, 0), false},
    {Ipv4::fromOctets(10, 5, 0, 1), Ipv4::fromOctets(255, 255, 0, 0), false},
    {Ipv4::fromOctets(172, 16, 0, 0), Ipv4::fromOctets(255, 255, 255, 254), false},
};

// Names resolve to an address made of their bytes: anything, allowed or not.
std::optional<Ipv4> Resolve(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned char c : name)
        value = value * 31 + c;
    return Ipv4{value};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static AnswerPolicy policy;
    static AnswerPolicy::Clock::time_point now{};
    if (size < 6)
        return 0;
    std::uint32_t source;
    std::memcpy(&source, data, sizeof source);
    now += std::chrono::microseconds(data[4] * 1000 + data[5]);
    const std::string_view payload(reinterpret_cast<const char*>(data + 6), size - 6);

    QString logged;
    AppendLogLine(logged, u"12:00:00", payload);
    if (logged.contains(QLatin1Char('\r')) || logged.contains(QChar(0)))
        __builtin_trap();

    if (!IsRequest(payload))
        return 0;
    // A name stands for whatever a look-up finds; the worker checks its source first.
    const Requester requester = ParseRequester(payload);
    std::optional<Ipv4> destination;
    if (const auto* address = std::get_if<Ipv4>(&requester)) {
        if (policy.check(Ipv4{source}, *address, Interfaces, now) == AnswerVerdict::Allowed)
            destination = *address;
    } else if (policy.checkSource(Ipv4{source}, Interfaces) == AnswerVerdict::Allowed) {
        const auto found = Resolve(std::get<std::string>(requester));
        if (found && policy.checkFound(*found, Interfaces, now) == AnswerVerdict::Allowed)
            destination = *found;
    }
    if (!destination)
        return 0;
    if (!IsLocalSource(Ipv4{source}, Interfaces) || !IsAllowedDestination(*destination, Interfaces))
        __builtin_trap();
    if (*destination == LimitedBroadcast || destination->isMulticast() || destination->isThisNetwork()
        || *destination == Ipv4::fromOctets(192, 168, 1, 255) || *destination == Ipv4::fromOctets(10, 5, 255, 255))
        __builtin_trap();
    if (policy.trackedDestinations() > AnswerPolicy::Limits{}.answers.trackedKeys)
        __builtin_trap();
    return 0;
}
