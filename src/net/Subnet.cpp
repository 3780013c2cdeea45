#include "net/Subnet.h"

#include <charconv>

std::optional<Subnet> Subnet::parse(std::string_view text)
{
    const std::size_t slash = text.find('/');
    const std::optional<Ipv4> address = Ipv4::parse(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    Subnet subnet{*address, 32};
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        int prefix = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || digits.size() > 2 || error != std::errc() || end != digits.data() + digits.size() ||
            prefix < 0 || prefix > 32)
            return std::nullopt;
        subnet.prefix = prefix;
    }
    subnet.network.value &= subnet.mask();
    return subnet;
}

std::uint64_t Subnet::hostCount() const
{
    const std::uint64_t all = std::uint64_t{1} << (32 - prefix);
    return prefix >= 31 ? all : all - 2;
}

bool Subnet::isEdge(Ipv4 address) const
{
    return prefix < 31 && contains(address) && (address == network || address.value == (network.value | ~mask()));
}

std::vector<Ipv4> Subnet::hosts() const
{
    std::vector<Ipv4> all;
    const std::uint64_t count = hostCount();
    all.reserve(count);
    const std::uint32_t first = prefix >= 31 ? network.value : network.value + 1;
    for (std::uint64_t i = 0; i < count; ++i)
        all.push_back(Ipv4{std::uint32_t(first + i)});
    return all;
}

std::string Subnet::toString() const
{
    return network.toString() + '/' + std::to_string(prefix);
}

std::optional<std::vector<Subnet>> ParseSubnets(std::string_view text)
{
    std::vector<Subnet> subnets;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::optional<Subnet> subnet = Subnet::parse(text.substr(0, comma));
        if (!subnet)
            return std::nullopt;
        subnets.push_back(*subnet);
        if (comma == std::string_view::npos)
            return subnets;
        text.remove_prefix(comma + 1);
    }
}
