#include "app/Window.h"

#include "app/AppIdentity.h"
#include "app/RegionalSettings.h"
#include "app/ShowCommand.h"
#include "app/TForm1.h"
#include "app/WindowGone.h"
#include "app/WindowStopSignals.h"
#include "command/CommandLine.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* NoDisplayHint = "use --headless to run without a window";

// Set while the window is being made: Qt gives up on a display it cannot open, or a
// platform with no screen, with an abort and several lines of advice. Say it in one line
// instead, and exit as a failed start.
bool ApplicationMade = false;
// The platform asked for by name (-platform or QT_QPA_PLATFORM), without its options.
QString RequestedPlatform;

// Qt's last word names the plugins it has: "... Available platform plugins are: a, b."
QStringList AvailablePlatforms(const QString& message)
{
    const qsizetype at = message.lastIndexOf(QLatin1String("are: "));
    if (at < 0)
        return {};
    QString list = message.mid(at + 5).trimmed();
    if (list.endsWith(QLatin1Char('.')))
        list.chop(1);
    return list.split(QStringLiteral(", "), Qt::SkipEmptyParts);
}

void ExitOnToolkitFailure(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg)
        return; // the plugin's own complaints precede the fatal one; keep to one line
    if (ApplicationMade) {
        std::fprintf(stderr, "quorvel: the window could not be made (%s); %s\n",
                     message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData(), NoDisplayHint);
        std::_Exit(1);
    }
    if (const QStringList available = AvailablePlatforms(message);
        !RequestedPlatform.isEmpty() && !available.isEmpty() && !available.contains(RequestedPlatform)) {
        std::fprintf(stderr, "quorvel: there is no platform plugin '%s' (there are: %s); %s\n",
                     RequestedPlatform.toLocal8Bit().constData(), available.join(QStringLiteral(", ")).toLocal8Bit().constData(),
                     NoDisplayHint);
        std::_Exit(1);
    }
    const QString tried = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        ? QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY")
        : QStringLiteral("WAYLAND_DISPLAY=") + qEnvironmentVariable("WAYLAND_DISPLAY");
    std::fprintf(stderr, "quorvel: no display could be opened (%s); %s\n", tried.toLocal8Bit().constData(),
                 NoDisplayHint);
    std::_Exit(1);
}

bool NoDisplayAtAll(const CommandLine& options)
{
#ifdef __linux__
    // The command line gives each of Qt's options as "-name", its value apart.
    if (std::find(options.toolkitArguments.begin(), options.toolkitArguments.end(), "-platform") !=
        options.toolkitArguments.end())
        return false;
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    (void)options;
    return false;
#endif
}

} // namespace

int RunWindow(const CommandLine& options)
{
    if (NoDisplayAtAll(options)) {
        std::fprintf(stderr, "quorvel: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); %s\n", NoDisplayHint);
        return 1;
    }
    std::vector<char*> arguments;
    std::vector<std::string> storage = options.toolkitArguments;
    for (std::string& argument : storage)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    int count = int(storage.size());

    const auto platform = std::find(options.toolkitArguments.begin(), options.toolkitArguments.end(), "-platform");
    RequestedPlatform = (platform != options.toolkitArguments.end() && platform + 1 != options.toolkitArguments.end()
                             ? QString::fromLocal8Bit(*(platform + 1))
                             : qEnvironmentVariable("QT_QPA_PLATFORM"))
                            .section(QLatin1Char(':'), 0, 0);
    const QtMessageHandler previous = qInstallMessageHandler(ExitOnToolkitFailure);
    QApplication application(count, arguments.data());
    ApplicationMade = true;
    SetApplicationIdentity();
    FollowRegionalSettings();
    CloseOnStopSignals();

    TForm1 form({}, nullptr, LogBudgetBytes(options.logBudgetMegabytes), CopySettings{options.announce, options.answerFrom});
    ShowAsStarted(form);
    qInstallMessageHandler(previous);
    QuitWhenWindowDestroyed(form);
    // One that came during start-up, when no loop ran to end, ends it here.
    if (StopSignalCame())
        return 0;
    return application.exec();
}
