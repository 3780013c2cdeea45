#include "command/WindowPart.h"

#include "command/CommandLine.h"

#ifdef QUORVEL_WINDOW_BUILT_IN

#include "app/Window.h"

int StartWindowPart(const CommandLine& options, char*[]) { return RunWindow(options); }

#else

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace {

// Beside the command in a build folder; where the installation puts it otherwise.
std::optional<std::filesystem::path> FindWindowPart()
{
    std::error_code error;
    const std::filesystem::path command = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    for (const std::filesystem::path& candidate :
         {command.parent_path() / "quorvel-window", command.parent_path() / QUORVEL_WINDOW_PART_FROM_COMMAND}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

} // namespace

int StartWindowPart(const CommandLine&, char* argv[])
{
    const std::optional<std::filesystem::path> windowPart = FindWindowPart();
    if (!windowPart) {
        std::fprintf(stderr, "quorvel: the window is not installed: install the package %s, or run quorvel --headless\n",
                     WindowPackage);
        return 1;
    }
    // argv[0] stays as the user typed it: the window's name and class come from it.
    ::execv(windowPart->c_str(), argv);
    std::fprintf(stderr, "quorvel: the window could not be started (%s: %s)\n", windowPart->c_str(), std::strerror(errno));
    return 1;
}

#endif
