/*
 * Turns the program's arguments into one CommandLine value and holds the help and version texts.
 * ParseCommandLine walks the arguments once from left to right, testing the program's own options
 * first, then the toolkit's through FindToolkitOption, and refusing whatever is left. Toolkit
 * options are collected for passing on, not interpreted. Nothing is printed here: a bad argument
 * comes back as a result in Error mode, built by Failed, with the message inside.
 */
#include "app/CommandLine.h"

#include "Version.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>


namespace {

// Options the toolkit reads itself, by the name after one dash, and whether each takes a value.
struct ToolkitOption {
    std::string_view name;
    // Decides whether the parser also consumes the next argument; a wrong entry would make it
    // refuse the option's value or swallow an unrelated argument.
    bool takesValue;
};
constexpr std::array ToolkitOptions{
    ToolkitOption{"platform", true},       ToolkitOption{"platformpluginpath", true},
    ToolkitOption{"platformtheme", true},  ToolkitOption{"plugin", true},
    ToolkitOption{"qwindowgeometry", true}, ToolkitOption{"qwindowicon", true},
    ToolkitOption{"qwindowtitle", true},   ToolkitOption{"session", true},
    ToolkitOption{"display", true},        ToolkitOption{"geometry", true},
    ToolkitOption{"name", true},           ToolkitOption{"title", true},
    ToolkitOption{"visual", true},         ToolkitOption{"style", true},
    ToolkitOption{"stylesheet", true},     ToolkitOption{"qmljsdebugger", true},
    ToolkitOption{"reverse", false},       ToolkitOption{"nograb", false},
    ToolkitOption{"dograb", false},        ToolkitOption{"sync", false},
    ToolkitOption{"widgetcount", false},
};

// Compares by bare name: "--style=fusion" loses its dashes and everything from the "=", leaving
// "style". A lone "-" is too short and "--" leaves an empty name, so both give null. The pointer
// leads into the constant table and stays valid for the whole run.
const ToolkitOption* FindToolkitOption(std::string_view argument)
{
    if (argument.size() < 2 || argument[0] != '-')
        return nullptr;
    argument.remove_prefix(argument[1] == '-' ? 2 : 1); // the toolkit takes either
    argument = argument.substr(0, argument.find('='));
    const auto* found = std::find_if(ToolkitOptions.begin(), ToolkitOptions.end(),
                                     [&](const ToolkitOption& o) { return o.name == argument; });
    return found == ToolkitOptions.end() ? nullptr : found;
}

// The whole text must be digits: "12x" stops before the end, and "-1" has a sign that an unsigned
// parse refuses. The largest value taken is 1048576. `out` may already be overwritten when that
// limit refuses it, so go by the returned result.
bool ParseMegabytes(std::string_view text, std::size_t& out)
{
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && at == end && out <= 1024 * 1024;
}

// Starts from a fresh CommandLine, so options read before the error are not in the result.
CommandLine Failed(std::string message)
{
    CommandLine result;
    result.mode = CommandLine::Mode::Error;
    result.error = "quorvel: " + std::move(message) + " (see quorvel --help)";
    return result;
}

} // namespace

// Help and version return at once, so arguments after them go unchecked, while an error before
// them wins.
CommandLine ParseCommandLine(std::span<const char* const> arguments)
{
    CommandLine result;
    // Qt expects the program's name as the first element, so one is put there even for an empty
    // argument list.
    result.toolkitArguments.emplace_back(arguments.empty() ? "quorvel" : arguments[0]);
    bool headless = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            result.mode = CommandLine::Mode::Help;
            return result;
        }
        if (argument == "--version") {
            result.mode = CommandLine::Mode::Version;
            return result;
        }
        if (argument == "--headless") {
            headless = true;
        } else if (argument == "--log-budget" || argument.starts_with("--log-budget=")) {
            std::string_view value;
            // "--log-budget" is 12 characters, so anything longer is the "=" form with its value
            // from position 13; "--log-budget=" gives an empty value, which the parse refuses.
            // Otherwise the next argument is the value, even if it looks like an option.
            if (argument.size() > 12)
                value = argument.substr(13);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return Failed("--log-budget needs a number of megabytes");
            if (!ParseMegabytes(value, result.logBudgetMegabytes))
                return Failed("--log-budget takes a whole number of megabytes, not '" + std::string(value) + "'");
        } else if (const ToolkitOption* option = FindToolkitOption(argument)) {
            result.toolkitArguments.emplace_back(argument);
            // "-style=fusion" carries its value, but "-style fusion" needs the next argument
            // passed on too, or the loop would refuse "fusion" as unexpected.
            if (option->takesValue && argument.find('=') == std::string_view::npos) {
                if (i + 1 == arguments.size())
                    return Failed("option '" + std::string(argument) + "' needs a value");
                result.toolkitArguments.emplace_back(arguments[++i]);
            }
        } else if (argument.starts_with('-')) {
            return Failed("unknown option '" + std::string(argument) + "'");
        } else {
            return Failed("unexpected argument '" + std::string(argument) + "'");
        }
    }
    // Decided after the loop, so --headless works in any position.
    result.mode = headless ? CommandLine::Mode::Headless : CommandLine::Mode::Window;
    return result;
}

std::string UsageText()
{
    return "Usage: quorvel [--headless] [--log-budget MB]\n"
           "Finds the other running copies of Quorvel on the local network and logs every\n"
           "datagram that reaches UDP port 34567.\n"
           "\n"
           "  --headless        run without a window, for a machine with no display: log lines\n"
           "                    go to standard output and requests are answered as usual;\n"
           "                    SIGINT, SIGTERM or SIGHUP stops it within a second. If the\n"
           "                    reader of standard output goes away, it goes on answering\n"
           "                    and only counts the lines, saying so on standard error\n"
           "  --log-budget MB   memory the log may hold (default 256). Past it the oldest lines\n"
           "                    leave the window and one line says how many went; headless,\n"
           "                    when standard output falls MB behind, further lines are\n"
           "                    counted and replaced by one line saying how many were dropped.\n"
           "                    0 drops nothing up to the log's hard limit of 1024 MB, where\n"
           "                    larger budgets are capped too.\n"
           "  -h, --help        show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Qt's own options, such as -platform or -style, are passed to the window.\n"
           "Exit status: 0 when stopped or closed (a window whose start-up failed shows why\n"
           "and stays open), 1 when headless start-up failed or no window could be opened,\n"
           "2 for a bad command line.\n";
}

std::string VersionText()
{
    return std::string("quorvel ") + QuorvelVersion + "\n";
}
