#pragma once

#include "log/LogBudget.h"

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

// What the command line asks for. Qt's own options (-platform, -style, ...) are set
// aside for the window untouched.
struct CommandLine {
    enum class Mode { Window, Headless, Discover, Help, Version, Error };

    Mode mode = Mode::Window;
    std::size_t logBudgetMegabytes = DefaultLogBudgetMegabytes; // 0: up to the hard limit
    bool openChannel = false;                                    // headless: to every local user
    std::chrono::milliseconds discoverWait{2000};
    bool json = false;
    bool watch = false;                                          // --discover, round after round
    std::chrono::seconds watchEvery{30};
    static constexpr std::chrono::seconds ShortestEvery{5};
    static constexpr std::chrono::seconds LongestEvery{86400};
    std::vector<std::string> toolkitArguments;                  // program name first
    std::string error;                                           // one line, for Mode::Error
};

CommandLine ParseCommandLine(std::span<const char* const> arguments);

std::string UsageText();
std::string VersionText();
