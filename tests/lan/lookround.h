#pragma once
// quorvel --discover run on a LAN host, and what a terminal is shown.

#include "lan/processes.h"

// One run of quorvel --discover and what it printed.
struct LookedRound {
    int status = -1;
    QByteArray out;
    QString errors;
    qint64 ms = 0;
};

// quorvel --discover on `host`, for a test that answers the request itself once it has
// been asked: the wait is `ms` at this machine's pace (at most what the command takes),
// and whether the machine kept inside it is for the test to ask.
class AnsweredLookRound {
public:
    AnsweredLookRound(int host, int ms, const QStringList& options = {})
        : waitMs_(std::min(Deadline(ms), 60000))
    {
        sinceRequest_.start();
        StartCopyOnHost(command_, host, QStringLiteral(QUORVEL_BINARY),
                        QStringList{"--discover", "--wait", QString::number(waitMs_ / 1000.0)} + options,
                        QProcess::SeparateChannels);
    }
    HostProcess& command() { return command_; }
    int waitMs() const { return waitMs_; }
    // The command's wait starts as it sends its request, which may be well after its
    // process started (a slow start); a test says when the request reached it.
    void requestHeard() { sinceRequest_.start(); }
    // The time since the request was heard (since the start until then): about how
    // long the command has waited, and never less than the start's share.
    qint64 elapsed() const { return sinceRequest_.elapsed(); }
    // Why counting what it heard would mislead, or empty: all the test sent it was read
    // or dropped at its socket only `settledAfter` ms on, past its wait.
    QString late(qint64 settledAfter) const
    {
        if (settledAfter < waitMs_)
            return {};
        return QStringLiteral("what was sent to the command was not all read or dropped at its socket until %1 "
                              "ms after it started, past its wait of %2 ms: too short a wait for this machine")
            .arg(settledAfter)
            .arg(waitMs_);
    }

private:
    const int waitMs_;
    QElapsedTimer sinceRequest_;
    HostProcess command_;
};

// Lines whose every byte a terminal shows as text: no control character, no mark
// that reorders what follows.
inline bool SafeForATerminal(const QByteArray& out)
{
    const QString text = QString::fromUtf8(out);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u < 0xA0) || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

// Runs the command on `host`, as another user with `as` (AsUser).
inline LookedRound LookRoundFrom(int host, const QStringList& options = {}, const QStringList& as = {})
{
    HostProcess command;
    QElapsedTimer clock;
    clock.start();
    const QStringList line = as + QStringList{QStringLiteral(QUORVEL_BINARY), "--discover"} + options;
    StartCopyOnHost(command, host, line.front(), line.mid(1), QProcess::SeparateChannels);
    LookedRound result;
    if (!command.waitForFinished(Deadline(70000)))
        return result;
    result.ms = clock.elapsed();
    result.status = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    result.out = command.readAllStandardOutput();
    result.errors = QString::fromUtf8(command.readAllStandardError());
    return result;
}
