// The window part: the command `quorvel` starts it, in place of itself, with the
// command line it was given, when a window is wanted.
#include "app/Window.h"
#include "command/CommandLine.h"
#include "command/StandardStreams.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    // Before any socket is made: a socket must never become standard output.
    OpenStandardStreams();
    const CommandLine options = ParseCommandLine({argv, std::size_t(argc)});
    if (options.mode != CommandLine::Mode::Window) {
        std::fputs("quorvel-window: opens the window only; run quorvel for everything else\n", stderr);
        return 2;
    }
    return RunWindow(options);
}
