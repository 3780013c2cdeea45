#include "command/TerminalLookRound.h"

#include "channel/ChannelClient.h"
#include "channel/ChannelProtocol.h"
#include "session/DiscoverySession.h"
#include "session/LookRound.h"
#include "discovery/Protocol.h"
#include "found/CopyDetails.h"
#include "found/ReverseNames.h"
#include "log/LogSink.h"
#include "net/NeighbourTable.h"
#include "net/HostLookup.h"
#include "log/TerminalText.h"
#include "net/PortOwner.h"
#include "net/SocketError.h"

#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace {

// Past the wait, names not yet had are waited for this long at most (the exit too):
// with the start and the wind-down, within a tenth of a second of the wait.
constexpr std::chrono::milliseconds NamesGrace{50};

class NoLog : public LogSink {
public:
    void append(QStringView) override {}
};

// A message worded for a terminal already, in lines of its own; any other is made one line.
class Worded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why the port could not be had, and whose copy there is to ask instead: short
// sentences, a line each.
std::string CannotListen(const std::exception& e)
{
    const std::string why = OneLine(e.what());
    const std::string none = "No running copy of this user's, nor the service, offers to look round.";
    if (std::strcmp(e.what(), CouldNotBindMessage) == 0) {
        if (const std::optional<UserId> owner = UdpPortOwner(DiscoveryPort); owner && *owner != ThisUser())
            return "UDP port 34567 is held by a program of user id " + std::to_string(*owner) + " (" + why + ").\n" +
                   none + "\nThat user's copy answers that user only; a copy run as the service "
                   "(quorvel --headless --open-channel) answers everyone.";
    }
    return "cannot listen on UDP port 34567 (" + why + ").\n" + none;
}

// Looks round with a session of its own, for a machine where no copy runs. It answers
// nobody: it is no copy, and this machine is listed only where one runs.
std::vector<FoundCopy> LookRoundAlone(std::chrono::milliseconds wait, const std::vector<Subnet>& ask,
                                      ReverseNames& names, ReverseNames::Clock::time_point& waitEnded)
{
    // Before the session: the receive loop writes to it until the session has stopped.
    NoLog log;
    DiscoverySession session;
    try {
        session.open();
    } catch (const std::exception& e) {
        throw Worded(CannotListen(e));
    }
    session.startReceiving(log, false);
    std::vector<FoundCopy> found;
    {
        const std::vector<Ipv4> asked = channel::AskedAddresses(ask);
        const LookRound lookRound(session, [&names](Ipv4 source) { names.ask(source, true); }, asked);
        std::this_thread::sleep_for(wait + LookRound::AskingTime(asked.size()));
        waitEnded = ReverseNames::Clock::now();
        found = lookRound.found();
    }
    // Past the wait nothing is worth waiting for: a look-up of this host's own name
    // that hangs is let go at once.
    session.stopReceiving(std::chrono::milliseconds(0));
    return found;
}

// The subnets `targets` stand for, each name as its first IPv4 address.
std::vector<Subnet> AskedSubnets(const std::vector<AskTarget>& targets)
{
    std::vector<Subnet> subnets;
    for (const AskTarget& target : targets) {
        if (target.subnet) {
            subnets.push_back(*target.subnet);
            continue;
        }
        const std::optional<Ipv4> address = ResolveFirstIpv4(target.name);
        if (!address)
            throw Worded("--ask: no IPv4 address is known for " + ToTerminalField(QString::fromStdString(target.name)).toStdString());
        subnets.push_back(Subnet{*address, 32});
    }
    return subnets;
}

} // namespace

std::vector<FoundCopy> LookRoundDescribed(std::chrono::milliseconds wait, ReverseNames& names,
                                          const std::vector<AskTarget>& targets)
{
    const std::vector<Subnet> ask = AskedSubnets(targets);
    std::vector<FoundCopy> found;
    ReverseNames::Clock::time_point waitEnded;
    try {
        const auto heard = [&names](const FoundCopy& copy) { names.ask(copy.address, true); };
        std::optional<std::vector<FoundCopy>> through;
        for (const ChannelAddress& channel : {UserChannel(), OpenChannel()})
            if (!through)
                through = LookRoundThrough(channel, wait, ask, heard);
        waitEnded = ReverseNames::Clock::now();
        found = through ? std::move(*through) : LookRoundAlone(wait, ask, names, waitEnded);
    } catch (const Worded&) {
        throw;
    } catch (const SocketError& e) {
        // The system's number means nothing at a terminal; what is missing does.
        if (e.code() == WsaNetworkUnreachable)
            throw std::runtime_error("no network to look round on: no interface here that carries broadcasts is up "
                                     "(only loopback, or every link is down)");
        throw std::runtime_error(OneLine(e.what()));
    } catch (const std::exception& e) {
        throw std::runtime_error(OneLine(e.what()));
    }
    std::vector<Ipv4> addresses;
    addresses.reserve(found.size());
    for (const FoundCopy& copy : found)
        addresses.push_back(copy.address);
    KnownMakers makers;
    AddDetails(found, names.namesBy(addresses, waitEnded + NamesGrace), ReadNeighbourTable(), makers);
    return found;
}
