#include "command/Discover.h"

#include "channel/ChannelClient.h"
#include "command/DiscoverReport.h"
#include "discovery/DiscoverySession.h"
#include "discovery/Finding.h"
#include "discovery/Protocol.h"
#include "log/LogSink.h"
#include "net/PortOwner.h"
#include "net/SocketError.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace {

class NoLog : public LogSink {
public:
    void append(QStringView) override {}
};

std::string OneLine(std::string message)
{
    for (auto at = message.find("\r\n"); at != std::string::npos; at = message.find("\r\n", at))
        message.replace(at, 2, ": ");
    return message;
}

// Why the port could not be had, and whose copy there is to ask instead.
std::string CannotListen(const std::exception& e)
{
    const std::string why = OneLine(e.what());
    const std::string none = "no running copy of this user's, nor the service, offers to look round";
    if (std::strcmp(e.what(), CouldNotBindMessage) == 0) {
        if (const std::optional<UserId> owner = UdpPortOwner(DiscoveryPort); owner && *owner != ThisUser())
            return "UDP port 34567 is held by a program of user id " + std::to_string(*owner) + ", and " + none +
                   " (" + why + "); that user's copy can be asked by that user only, a copy run as the "
                   "service (quorvel --headless --open-channel) by everyone";
    }
    return "cannot listen on UDP port 34567, and " + none + " (" + why + ")";
}

// Looks round with a session of its own, for a machine where no copy runs. It answers
// nobody: it is no copy, and this machine is listed only where one runs.
std::vector<FoundCopy> LookRoundAlone(std::chrono::milliseconds wait)
{
    // Before the session: the receive loop writes to it until the session has stopped.
    NoLog log;
    DiscoverySession session;
    try {
        session.open();
    } catch (const std::exception& e) {
        throw std::runtime_error(CannotListen(e));
    }
    session.startReceiving(log, false);
    const Finding finding(session);
    std::this_thread::sleep_for(wait);
    return finding.found();
}

std::vector<FoundCopy> LookRound(std::chrono::milliseconds wait)
{
    for (const ChannelAddress& channel : {UserChannel(), OpenChannel()})
        if (auto found = LookRoundThrough(channel, wait))
            return std::move(*found);
    return LookRoundAlone(wait);
}

} // namespace

int RunDiscover(std::chrono::milliseconds wait, bool json)
{
    // Local sockets want an application object.
    int argc = 1;
    char name[] = "quorvel";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    std::vector<FoundCopy> found;
    try {
        found = LookRound(wait);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: %s\n", OneLine(e.what()).c_str());
        return 2;
    }
    const std::string report = json ? JsonReport(found) : PlainReport(found);
    std::fputs(report.c_str(), stdout);
    if (std::fflush(stdout) != 0)
        return 2;
    return DiscoverStatus(found);
}
