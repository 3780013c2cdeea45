// The command `quorvel`: Qt Core and local sockets only. It answers --help and
// --version, runs without a window (--headless), looks round (--discover), and otherwise
// hands over to the window part.
#include "command/CommandLine.h"
#include "console/CoreApplication.h"
#include "command/Discover.h"
#include "command/StandardStreams.h"
#include "command/Watch.h"
#include "command/WindowPart.h"
#include "headless/Headless.h"
#include "console/StopSignal.h"

#include <cstdio>
#include <cstring>

#ifdef __linux__
// A headless copy stopped by a signal exits 0, however early the signal comes: the stop
// signals are held from before Qt's and the program's own start-up run, and the copy
// takes any that came once it is up. glibc hands each constructor the command line,
// which is not parsed yet: any "--headless" holds them, and main lets them go again
// when the command line turns out to ask for something else.
[[gnu::constructor]] static void HoldStopSignalsWhenHeadless(int argc, char** argv, char**)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            BlockStopSignals();
}
#endif

int main(int argc, char* argv[])
{
    // Before any socket is made: a socket must never become standard output.
    OpenStandardStreams();
    const CommandLine options = ParseCommandLine({argv, std::size_t(argc)});
    // "-title --headless" is a window's title: its signals are its own, as is the mask
    // the window part inherits.
    if (options.mode != CommandLine::Mode::Headless)
        UnblockStopSignals();
    switch (options.mode) {
    case CommandLine::Mode::Help:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case CommandLine::Mode::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case CommandLine::Mode::Error:
        std::fprintf(stderr, "%s\n", options.error.c_str());
        return 2;
    case CommandLine::Mode::Discover: {
        const CoreApplication application; // for the channel's local sockets
        return options.watch ? RunWatch(options.discoverWait, options.watchEvery, options.json, options.ask)
                             : RunDiscover(options.discoverWait, options.json, options.ask);
    }
    case CommandLine::Mode::Headless:
    case CommandLine::Mode::Window:
        break;
    }
    if (options.logBudgetMegabytes > LogHardLimitBytes / BytesPerMegabyte)
        std::fprintf(stderr, "quorvel: --log-budget %zu is above the log's hard limit; %zu MB is used\n",
                     options.logBudgetMegabytes, LogHardLimitBytes / BytesPerMegabyte);
    if (options.mode == CommandLine::Mode::Headless)
        return RunHeadless(LogBudgetBytes(options.logBudgetMegabytes), options.openChannel,
                           CopySettings{options.announce, options.answerFrom});
    return StartWindowPart(options, argv);
}
