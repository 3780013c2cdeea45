// The whole decision on one datagram: source and payload in, the logged text and the
// answer's destination (if any) out, by the same function the worker asks. Checks that
// the log never carries a CR or a zero byte and that no answer goes anywhere the policy
// forbids. The policy and the look-up cache keep their state across inputs, with a clock
// that the input moves forward; a name is found at once.
#include "discovery/AnswerPolicy.h"
#include "log/LogLine.h"
#include "discovery/Protocol.h"
#include "discovery/RequestDecision.h"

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
    static LookupCache cache;
    RequestDecision decision = DecideRequest(payload, Ipv4{source}, Interfaces, cache, policy, false, now);
    if (const auto* lookUp = std::get_if<LookUp>(&decision)) {
        const auto found = Resolve(lookUp->name);
        cache.store(lookUp->name, found, now);
        decision = DecideFound(found, false, Interfaces, policy, now);
    }
    if (policy.trackedDestinations() > AnswerPolicy::Limits{}.answers.trackedKeys ||
        cache.size() > LookupCache::Limits{}.capacity)
        __builtin_trap();
    const auto* answer = std::get_if<AnswerTo>(&decision);
    if (!answer)
        return 0;
    const Ipv4 destination = answer->destination;
    if (!IsLocalSource(Ipv4{source}, Interfaces) || !IsAllowedDestination(destination, Interfaces))
        __builtin_trap();
    if (destination == LimitedBroadcast || destination.isMulticast() || destination.isThisNetwork() ||
        destination == Ipv4::fromOctets(192, 168, 1, 255) || destination == Ipv4::fromOctets(10, 5, 255, 255))
        __builtin_trap();
    return 0;
}
