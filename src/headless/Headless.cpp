#include "headless/Headless.h"

#include "channel/ChannelServer.h"
#include "console/CoreApplication.h"
#include "session/DiscoverySession.h"
#include "log/LogLine.h"
#include "headless/StdoutLog.h"
#include "console/StopSignal.h"
#include "net/Interfaces.h"
#include "net/SocketError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// The whole stop, the session's threads included, stays well within a second even when
// nobody reads standard output and look-ups hang; lines still queued then are left
// unwritten. The writer has what the session's stop leaves of it, and never less than
// a moment.
constexpr std::chrono::milliseconds StopWithin{500};
constexpr std::chrono::milliseconds WriterGrace{StopWithin};
constexpr std::chrono::milliseconds WriterAtLeast{100};

} // namespace

int RunHeadless(std::size_t logBudgetBytes, bool openChannel, CopySettings settings)
{
    BlockStopSignals();
    // The channel's thread runs Qt's event loop, which wants an application object.
    const CoreApplication application;
    StdoutLog out(1, logBudgetBytes);
    out.append(QString(FirstLogLine));
    DiscoverySession session(std::move(settings));
    QString active;
    try {
        active = session.open();
    } catch (const std::exception& e) {
        out.close(WriterGrace);
        std::fprintf(stderr, "quorvel: %s\n", OneLine(e.what()).c_str());
        return 1; // a copy that cannot hear is of no use here
    }
    {
        // Offered before the line that says the copy is up, so that whoever waits for
        // that line finds the channel there; what it is asked before the receive loop
        // runs waits in the socket.
        const ChannelServer channel(session, openChannel ? OpenChannel() : UserChannel());
        out.append(active);
        // Not a log line: the log holds what the port hears.
        session.tellInterfacesReadability([](const std::string& unreadable) {
            std::fprintf(stderr, "quorvel: %s\n",
                         unreadable.empty() ? ReadableInterfacesText : UnreadableInterfacesText(unreadable).c_str());
        });
        session.startReceiving(out);
        WaitForStopSignal();
    }
    const auto stopBy = std::chrono::steady_clock::now() + StopWithin;
    session.tellInterfacesReadability({});
    session.stopReceiving();
    out.close(std::max(WriterAtLeast, std::chrono::ceil<std::chrono::milliseconds>(stopBy - std::chrono::steady_clock::now())));
    if (const std::size_t lost = out.unwritten())
        std::fprintf(stderr, "quorvel: %zu log %s not written: standard output was closed\n", lost,
                     lost == 1 ? "line" : "lines");
    return 0;
}
