#include "command/Discover.h"

#include "channel/ChannelClient.h"
#include "command/DiscoverReport.h"
#include "discovery/DiscoverySession.h"
#include "discovery/Finding.h"
#include "log/LogSink.h"

#include <QCoreApplication>

#include <cstdio>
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

// Looks round with a session of its own, for a machine where no copy runs.
std::vector<FoundCopy> LookRoundAlone(std::chrono::milliseconds wait)
{
    DiscoverySession session;
    try {
        session.open();
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot listen on UDP port 34567, and no running copy of this user's, nor the "
                                 "service, offers to look round (" + OneLine(e.what()) + ")");
    }
    NoLog log;
    session.startReceiving(log);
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
