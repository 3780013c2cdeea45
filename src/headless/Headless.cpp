#include "headless/Headless.h"

#include "discovery/DiscoverySession.h"
#include "discovery/LogLine.h"
#include "headless/StdoutLog.h"
#include "headless/StopSignal.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// The whole stop, the session's threads included, stays within a second even when
// nobody reads standard output; lines still queued then are left unwritten.
constexpr std::chrono::milliseconds WriterGrace{500};

} // namespace

int RunHeadless(std::size_t logBudgetBytes)
{
    BlockStopSignals();
    StdoutLog out(1, logBudgetBytes);
    out.append(QString(FirstLogLine));
    DiscoverySession session;
    try {
        out.append(session.open());
    } catch (const std::exception& e) {
        out.close(WriterGrace);
        std::string message = e.what();
        for (auto at = message.find("\r\n"); at != std::string::npos; at = message.find("\r\n", at))
            message.erase(at, 1);
        std::fprintf(stderr, "quorvel: %s\n", message.c_str());
        return 1; // a copy that cannot hear is of no use here
    }
    session.startReceiving(out);
    WaitForStopSignal();
    session.stopReceiving();
    out.close(WriterGrace);
    if (const std::size_t lost = out.unwritten())
        std::fprintf(stderr, "quorvel: %zu log lines not written: standard output was closed\n", lost);
    return 0;
}
