#include "command/CommandLine.h"

#include "Version.h"
#include "channel/WaitLimits.h"
#include "discovery/Protocol.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <variant>

namespace {

// Options the toolkit reads itself, by the name after one dash, and whether each takes a
// value: accepted here, hidden from the help, and passed to the window as they came.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};
// The one list of toolkit options: Options declares them from it, FailedParse() looks up whether
// one lacks its value, and ParseCommandLine() picks them out. A name missing here is refused as
// unknown, and a wrong takesValue makes the parser misread the word after the option.
constexpr std::array ToolkitOptions{
    ToolkitOption{"platform", true},        ToolkitOption{"platformpluginpath", true},
    ToolkitOption{"platformtheme", true},   ToolkitOption{"plugin", true},
    ToolkitOption{"qwindowgeometry", true}, ToolkitOption{"qwindowicon", true},
    ToolkitOption{"qwindowtitle", true},    ToolkitOption{"session", true},
    ToolkitOption{"display", true},         ToolkitOption{"geometry", true},
    ToolkitOption{"name", true},            ToolkitOption{"title", true},
    ToolkitOption{"visual", true},          ToolkitOption{"style", true},
    ToolkitOption{"stylesheet", true},      ToolkitOption{"qmljsdebugger", true},
    ToolkitOption{"reverse", false},        ToolkitOption{"nograb", false},
    ToolkitOption{"dograb", false},         ToolkitOption{"sync", false},
    ToolkitOption{"widgetcount", false},
};

const QString Description = QStringLiteral(
    "Finds the other running copies of Quorvel on the local network and logs every\n"
    "datagram that reaches UDP port 34567. Without --headless or --discover it opens its\n"
    "window, which a Debian system has from the package quorvel-desktop.\n"
    "\n"
    "Qt's own options, such as -platform or -style, are passed to the window.\n"
    "Exit status: 0 when stopped or closed (a window whose start-up failed shows why\n"
    "and stays open), 1 when headless start-up failed or no window could be opened,\n"
    "2 for a bad command line. With --discover: 0 when another machine answered, 1 when\n"
    "none did, 2 on errors.");

// The program's options, declared once for parsing and for the help.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version and exit.")};
    QCommandLineOption headless{
        QStringLiteral("headless"),
        QStringLiteral("Run without a window, for a machine with no display: log lines go to standard output "
                       "and requests are answered as usual; SIGINT, SIGTERM or SIGHUP stops it within a second. "
                       "If the reader of standard output goes away, it goes on answering and only counts the "
                       "lines, saying so on standard error.")};
    QCommandLineOption logBudget{
        QStringLiteral("log-budget"),
        QStringLiteral("Memory the log may hold (default 256). Past it the oldest lines leave the window and one "
                       "line says how many went; headless, when standard output falls MB behind, further lines "
                       "are counted and replaced by one line saying how many were dropped. 0 drops nothing up to "
                       "the log's hard limit of 1024 MB, where larger budgets are capped too."),
        QStringLiteral("MB")};
    QCommandLineOption openChannel{
        QStringLiteral("open-channel"),
        QStringLiteral("With --headless: let every local user, not only this one, ask this copy to look round "
                       "(--discover), as the packaged service does.")};
    QCommandLineOption discover{
        QStringLiteral("discover"),
        QStringLiteral("Look round and exit: send the request Broadcast sends, then print one line for each "
                       "copy that answered, its fields split by tabs: its address, the interface it was heard "
                       "on, how long it took to answer, its host name, its MAC address and that MAC's maker "
                       "(\"-\" where unknown), how it was found (broadcast, ask, dns-sd: the network's "
                       "DNS-SD, browsed through the system's mDNS responder); then \"this machine\" for a copy "
                       "running here, names \"TEXT\" where its answer named another address than it came "
                       "from, and announced \"NAME\" for its DNS-SD record's name. With nobody "
                       "answering it prints nothing (a line on standard error when that is a terminal). "
                       "Where a copy of Quorvel already runs here, it asks through that copy: its own user's, "
                       "or the service's (run by root or the account quorvel); any other holder of the channel "
                       "is refused with exit status 2.")};
    QCommandLineOption wait{QStringLiteral("wait"),
                            QStringLiteral("With --discover: listen for answers this long, in seconds with up to "
                                           "three decimals, 0.1 to 60 (default 2)."),
                            QStringLiteral("seconds")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("With --discover: print one JSON array of objects with the members "
                                           "address, interface, ms, own, named (what the answer said), name, "
                                           "mac and maker (null where unknown), via and announced (null for "
                                           "none); with --watch, one object a line, with the member event as "
                                           "well.")};
    QCommandLineOption watch{
        QStringLiteral("watch"),
        QStringLiteral("With --discover: stay running, look round again every --every seconds, and print one "
                       "line each time a copy appears (\"appeared\" first) or is gone, unanswered two rounds "
                       "running (\"gone\"). SIGINT, SIGTERM or SIGHUP, or the reader of standard output going "
                       "away, ends it with status 0.")};
    QCommandLineOption every{QStringLiteral("every"),
                             QStringLiteral("With --watch: seconds between looks round, 5 to 86400 (default 30), "
                                            "spread by up to a tenth either way so that watchers do not ask in "
                                            "step."),
                             QStringLiteral("seconds")};
    QCommandLineOption ask{
        QStringLiteral("ask"),
        QStringLiteral("With --discover: also send the request to each target alone, for copies past a router "
                       "that no broadcast reaches: an IPv4 address, a host name or a subnet in CIDR form "
                       "(10.78.0.0/24), split by commas, at most 1024 addresses in all. They are asked 250 a "
                       "second; the wait counts from the last one asked. A copy answers only askers on its own "
                       "subnets, unless started with --answer-from."),
        QStringLiteral("targets")};
    QCommandLineOption noAnnounce{
        QStringLiteral("no-announce"),
        QStringLiteral("Do not announce this copy in the network's DNS-SD (service _quorvel._udp through the "
                       "system's mDNS responder), which it does by default so that browsers and mDNS reflectors "
                       "find it.")};
    QCommandLineOption answerFrom{
        QStringLiteral("answer-from"),
        QStringLiteral("Also answer askers on these routed subnets (CIDR, split by commas), under the same "
                       "rates; by default only this machine and its own subnets are answered."),
        QStringLiteral("subnets")};
    QCommandLineParser parser;

    Options()
    {
        parser.setApplicationDescription(Description);
        // Qt's options come with one dash and whole words (-platform, -style).
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({help, version, headless, logBudget, openChannel, discover, wait, json, watch, every, ask,
                           noAnnounce, answerFrom});
        for (const ToolkitOption& toolkit : ToolkitOptions) {
            QCommandLineOption option(QString::fromLatin1(toolkit.name), QString(),
                                      toolkit.takesValue ? QStringLiteral("value") : QString());
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
};

// Null for a name that is not in the table, the program's own options included. The name comes
// without dashes.
const ToolkitOption* FindToolkitOption(const QString& name)
{
    const auto* found = std::find_if(ToolkitOptions.begin(), ToolkitOptions.end(),
                                     [&](const ToolkitOption& o) { return name == QLatin1String(o.name); });
    return found == ToolkitOptions.end() ? nullptr : found;
}

// The other fields keep their defaults, so a caller must look at mode before using them. The
// message reads, for example, "quorvel: unknown option '--bogus' (see quorvel --help)".
CommandLine Failed(const QString& message)
{
    CommandLine result;
    result.mode = CommandLine::Mode::Error;
    result.error = "quorvel: " + message.toStdString() + " (see quorvel --help)";
    return result;
}

// The argument as typed that gave the option `name`: "-x", "--bogus", "--log-budget=7".
QString AsTyped(const QStringList& arguments, const QString& name)
{
    // The parser reports names without dashes, so the typed form is searched for, past the program
    // name and cut at the first '=': for the name "bogus", "--bogus=7" gives "--bogus".
    for (const QString& argument : arguments.mid(1)) {
        const QString bare = argument.section(QLatin1Char('='), 0, 0);
        if (bare == QLatin1Char('-') + name || bare == QStringLiteral("--") + name)
            return bare;
    }
    return name;
}

// Why the parser refused, in this program's words. Besides an unknown option, that is an
// option that takes a value given last, without one.
CommandLine FailedParse(const Options& options, const QStringList& arguments)
{
    if (const QStringList unknown = options.parser.unknownOptionNames(); !unknown.isEmpty())
        return Failed(QStringLiteral("unknown option '%1'").arg(AsTyped(arguments, unknown.front())));
    const QString last = arguments.constLast();
    if (last == QLatin1String("--log-budget"))
        return Failed(QStringLiteral("--log-budget needs a number of megabytes"));
    if (last == QLatin1String("--ask") || last == QLatin1String("--answer-from"))
        return Failed(QStringLiteral("%1 needs a list split by commas").arg(last));
    if (last == QLatin1String("--wait") || last == QLatin1String("--every"))
        return Failed(QStringLiteral("%1 needs a number of seconds").arg(last));
    if (const ToolkitOption* toolkit = FindToolkitOption(QString(last).remove(QRegularExpression(QStringLiteral("^--?"))));
        toolkit && toolkit->takesValue)
        return Failed(QStringLiteral("option '%1' needs a value").arg(last));
    return Failed(options.parser.errorText());
}

// A whole number of megabytes, however large: above the hard limit it is capped later,
// with a word.
bool ParseMegabytes(const QString& text, std::size_t& out)
{
    bool ok = false;
    // toULongLong() also takes a leading '+' and surrounding spaces, so "+7" and " 7" convert and
    // are turned down by the tests after it; "-1" and "1.5" do not convert at all. On failure out
    // stays as it was.
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || text.startsWith(QLatin1Char('+')) || text.trimmed() != text)
        return false;
    out = std::size_t(value);
    return true;
}

// Seconds from 0.1 to 60, as a person writes them: "2", "0.5", "10.25".
bool ParseWait(const QString& text, std::chrono::milliseconds& out)
{
    static const QRegularExpression decimal(QStringLiteral("^\\d{1,2}(\\.\\d{1,3})?$|^\\.\\d{1,3}$"));
    if (!decimal.match(text).hasMatch())
        return false;
    // "10.25" becomes 10250 ms. It rounds rather than truncates because many decimals have no
    // exact double, and the product may fall just short of a whole number.
    const std::chrono::milliseconds wait{qRound64(text.toDouble() * 1000)};
    if (wait < channel::ShortestWait || wait > channel::LongestWait)
        return false;
    out = wait;
    return true;
}

// Whole seconds from 5 to a day.
bool ParseEvery(const QString& text, std::chrono::seconds& out)
{
    // Five digits at most keep toInt() far from overflow; "99999" fits the pattern and is refused
    // by the range, and "030" is read as 30.
    static const QRegularExpression whole(QStringLiteral("^\\d{1,5}$"));
    if (!whole.match(text).hasMatch())
        return false;
    const std::chrono::seconds every{text.toInt()};
    if (every < CommandLine::ShortestEvery || every > CommandLine::LongestEvery)
        return false;
    out = every;
    return true;
}

// A host name as a resolver takes one: letters, digits, hyphens and dots, up to 253.
bool IsHostName(const QString& text)
{
    static const QRegularExpression name(QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9_]([A-Za-z0-9_-]{0,62})(\\.[A-Za-z0-9_-]{1,63})*\\.?$"));
    return name.match(text).hasMatch();
}

// --ask's targets, or why not, in words.
std::variant<std::vector<AskTarget>, QString> ParseAskTargets(const QStringList& values)
{
    std::vector<AskTarget> targets;
    std::uint64_t addresses = 0;
    for (const QString& value : values)
        for (const QString& item : value.split(QLatin1Char(','))) {
            const std::string text = item.toStdString();
            AskTarget target;
            // Digits and dots are an address or a typo, never a name to look up.
            static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
            if (item.contains(QLatin1Char('/')) || numeric.match(item).hasMatch()) {
                target.subnet = Subnet::parse(text);
                if (!target.subnet)
                    return QStringLiteral("--ask takes IPv4 addresses, host names and subnets like 10.78.0.0/24, not '%1'").arg(item);
                addresses += target.subnet->hostCount();
            } else if (IsHostName(item)) {
                target.name = text;
                addresses += 1;
            } else {
                return QStringLiteral("--ask takes IPv4 addresses, host names and subnets like 10.78.0.0/24, not '%1'").arg(item);
            }
            targets.push_back(std::move(target));
        }
    if (addresses > MaxAskAddresses)
        return QStringLiteral("--ask names %1 addresses; at most %2 are asked in one look round")
            .arg(addresses)
            .arg(MaxAskAddresses);
    return targets;
}

QStringList ToQt(std::span<const char* const> arguments)
{
    QStringList list;
    for (const char* argument : arguments)
        list.append(QString::fromLocal8Bit(argument));
    // The parser takes the first entry for the program's name, and FailedParse() reads the last
    // one, so the list must not be empty.
    if (list.isEmpty())
        list.append(QStringLiteral("quorvel"));
    return list;
}

} // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments)
{
    const QStringList list = ToQt(arguments);
    Options options;
    if (!options.parser.parse(list))
        return FailedParse(options, list);
    CommandLine result;
    if (options.parser.isSet(options.help)) {
        result.mode = CommandLine::Mode::Help;
        return result;
    }
    if (options.parser.isSet(options.version)) {
        result.mode = CommandLine::Mode::Version;
        return result;
    }
    if (const QStringList stray = options.parser.positionalArguments(); !stray.isEmpty())
        return Failed(QStringLiteral("unexpected argument '%1'").arg(stray.front()));
    if (options.parser.isSet(options.logBudget)) {
        const QString value = options.parser.values(options.logBudget).constLast();
        if (!ParseMegabytes(value, result.logBudgetMegabytes))
            return Failed(QStringLiteral("--log-budget takes a whole number of megabytes, not '%1'").arg(value));
    }
    const auto& parser = options.parser;
    const bool discover = parser.isSet(options.discover);
    if (discover && parser.isSet(options.headless))
        return Failed(QStringLiteral("--discover and --headless do not go together"));
    for (const QCommandLineOption* option : {&options.wait, &options.json, &options.watch, &options.ask})
        if (!discover && parser.isSet(*option))
            return Failed(QStringLiteral("--%1 goes with --discover").arg(option->names().constFirst()));
    if (!parser.isSet(options.watch) && parser.isSet(options.every))
        return Failed(QStringLiteral("--every goes with --watch"));
    if (parser.isSet(options.openChannel) && !parser.isSet(options.headless))
        return Failed(QStringLiteral("--open-channel goes with --headless"));
    for (const QCommandLineOption* option : {&options.noAnnounce, &options.answerFrom})
        if (discover && parser.isSet(*option))
            return Failed(QStringLiteral("--%1 is for a copy that answers, not with --discover").arg(option->names().constFirst()));
    if (parser.isSet(options.ask)) {
        auto targets = ParseAskTargets(parser.values(options.ask));
        if (const auto* why = std::get_if<QString>(&targets))
            return Failed(*why);
        result.ask = std::move(std::get<std::vector<AskTarget>>(targets));
    }
    for (const QString& value : parser.values(options.answerFrom)) {
        const auto subnets = ParseSubnets(value.toStdString());
        if (!subnets)
            return Failed(QStringLiteral("--answer-from takes subnets like 10.78.0.0/24, split by commas, not '%1'").arg(value));
        result.answerFrom.insert(result.answerFrom.end(), subnets->begin(), subnets->end());
    }
    result.announce = !parser.isSet(options.noAnnounce);
    if (parser.isSet(options.wait)) {
        const QString value = parser.values(options.wait).constLast();
        if (!ParseWait(value, result.discoverWait))
            return Failed(QStringLiteral("--wait takes seconds, with up to three decimals, from 0.1 to 60, not '%1'").arg(value));
    }
    if (parser.isSet(options.every)) {
        const QString value = parser.values(options.every).constLast();
        if (!ParseEvery(value, result.watchEvery))
            return Failed(QStringLiteral("--every takes whole seconds from 5 to 86400, not '%1'").arg(value));
    }
    result.json = parser.isSet(options.json);
    result.watch = parser.isSet(options.watch);
    result.openChannel = parser.isSet(options.openChannel);
    // The toolkit's options in the order given, each with its value.
    result.toolkitArguments.push_back(arguments.empty() ? "quorvel" : arguments[0]);
    QHash<QString, qsizetype> taken;
    for (const QString& name : options.parser.optionNames()) {
        const ToolkitOption* toolkit = FindToolkitOption(name);
        if (!toolkit)
            continue;
        result.toolkitArguments.push_back((QLatin1Char('-') + name).toLocal8Bit().toStdString());
        if (toolkit->takesValue)
            result.toolkitArguments.push_back(options.parser.values(name).at(taken[name]++).toLocal8Bit().toStdString());
    }
    result.mode = discover                              ? CommandLine::Mode::Discover
        : options.parser.isSet(options.headless) ? CommandLine::Mode::Headless
                                                  : CommandLine::Mode::Window;
    return result;
}

std::string UsageText()
{
    const Options options;
    // Without an application object the parser cannot know the program's name.
    QString text = options.parser.helpText();
    // The help starts "Usage: NAME [options]", so the part between the first two spaces is the
    // name the parser put in; replace() changes it wherever it occurs in the text.
    text.replace(text.section(QLatin1Char(' '), 1, 1), QStringLiteral("quorvel"));
    return text.toStdString();
}

std::string VersionText()
{
    return std::string("quorvel ") + QuorvelVersion + "\n";
}
