#include "command/Discover.h"

#include "found/DiscoverReport.h"
#include "command/StandardStreams.h"
#include "command/TerminalLookRound.h"
#include "found/ReverseNames.h"
#include "net/Interfaces.h"

#include <cstdio>
#include <exception>
#include <string>

int RunDiscover(std::chrono::milliseconds wait, bool json, const std::vector<AskTarget>& ask)
{
    // Before the look round: a look-up started by an answer may outlast it.
    ReverseNames names;
    std::vector<FoundCopy> found;
    try {
        found = LookRoundDescribed(wait, names, ask);
    } catch (const std::exception& e) {
        SayOnStandardError(e.what());
        return 2;
    }
    const std::string report = json ? JsonReport(found) : PlainReport(found);
    std::fputs(report.c_str(), stdout);
    if (std::fflush(stdout) != 0)
        return 2;
    // Nothing on standard output looks broken to a person; a script has the status.
    if (const std::string nobody = NobodyAnswered(found, wait, UpInterfaceAddresses());
        !nobody.empty() && StandardErrorIsTerminal())
        std::fprintf(stderr, "quorvel: %s\n", nobody.c_str());
    return DiscoverStatus(found);
}
