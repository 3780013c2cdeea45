/*
 * Runs a session from start-up to the stop signal. The log is declared first and so outlives the
 * session, and receiving ends before the log closes, so the last lines still go out.
 */
#include "Headless.h"

#include "DiscoverySession.h"
#include "LogBudget.h"
#include "Protocol.h"
#include "StdoutLog.h"
#include "StopSignal.h"

#include <cstdio>
#include <exception>
#include <string>

int RunHeadless(const CommandLine& options)
{
    // StdoutLog starts a thread, which inherits the signal mask, so this comes first.
    BlockStopSignals();
    StdoutLog out(1, LogBudgetBytes(options.logBudgetMegabytes));
    out.append(u"Here be packets!");
    DiscoverySession session;
    try {
        session.client().activate();
        session.server().activate(AnyAddress, DiscoveryPort);
    } catch (const std::exception& e) {
        out.close();
        std::string message = e.what();
        // Drops only the \r of each pair.
        for (auto at = message.find("\r\n"); at != std::string::npos; at = message.find("\r\n", at))
            message.erase(at, 1);
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1; // a copy that cannot hear is of no use here
    }
    out.append(session.activeLine());
    session.startReceiving(out);
    WaitForStopSignal();
    session.stopReceiving();
    out.close();
    return 0;
}
