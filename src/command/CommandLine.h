#pragma once

#include "log/LogBudget.h"
#include "net/Subnet.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One of the targets --ask names: a subnet (a lone address is a /32), or a host name,
// looked up when the look round starts.
struct AskTarget {
    std::optional<Subnet> subnet;
    std::string name;
    friend bool operator==(const AskTarget&, const AskTarget&) = default;
};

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
    std::vector<AskTarget> ask;                                  // --discover: past the routers
    bool announce = true;                                        // a copy: over DNS-SD
    std::vector<Subnet> answerFrom;                              // a copy: routed askers answered
    static constexpr std::chrono::seconds ShortestEvery{5};
    static constexpr std::chrono::seconds LongestEvery{86400};
    std::vector<std::string> toolkitArguments;                  // program name first
    std::string error;                                           // one line, for Mode::Error
};

CommandLine ParseCommandLine(std::span<const char* const> arguments);

std::string UsageText();
std::string VersionText();
