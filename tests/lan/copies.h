#pragma once
// Real copies of the program on the LAN's hosts: the window (offscreen, scripted) and
// the program without a window, as this user or another.

#include "lan/processes.h"

// A copy of the program on one host, its window offscreen.
class Copy {
public:
    // With `as`, the window runs under that command (AsUser, a sandbox).
    explicit Copy(int host, const QStringList& options = {}, const QStringList& as = {})
    {
        const QStringList command = as + QStringList{Tool("lan_host"), "-platform", "offscreen"} + options;
        StartCopyOnHost(process_, host, command.front(), command.mid(1));
        startup_ = ReadUntil(process_, [](const QString& l) { return l == QLatin1String("ready"); });
    }
    // A copy that does not end on its own once told to is a failure of the test.
    ~Copy()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(Deadline(10000))) {
            process_.kill();
            process_.waitForFinished();
            QFAIL("a copy did not exit when its input closed");
        }
    }
    // Sends one command and returns the lines of its reply up to "end", left out.
    QStringList askUntilEnd(const char* command)
    {
        process_.write(QByteArray(command) + '\n');
        QStringList lines = ReadUntil(process_, [](const QString& l) { return l == QLatin1String("end"); });
        if (lines.isEmpty() || lines.constLast() != QLatin1String("end"))
            return {QStringLiteral("(no end to the reply)")};
        lines.removeLast();
        return lines;
    }
    // Sends one command and returns its one-line reply.
    QStringList ask(const char* command)
    {
        process_.write(QByteArray(command) + '\n');
        return ReadUntil(process_, [](const QString& l) { return l.contains(QLatin1String(": ")); });
    }
    QStringList errors() const { return startup_.filter(QRegularExpression(QStringLiteral("^error: "))); }
    QStringList press()
    {
        process_.write("press\n");
        return ReadUntil(process_, [](const QString& l) { return l == QLatin1String("pressed"); });
    }
    // Presses until a press replies `reply`, as it does once the copy has seen a change
    // (an interface lost or back); returns the last reply.
    QStringList pressUntil(const QStringList& reply)
    {
        QStringList got;
        for (QDeadlineTimer deadline(Deadline(10000)); got != reply && !deadline.hasExpired();)
            got = press();
        return got;
    }
    // The log's lines, without their prefix; empty when it could not be read whole.
    QStringList log()
    {
        process_.write("log\n");
        QStringList lines = ReadUntil(process_, [](const QString& l) { return l == QLatin1String("end"); },
                                      Deadline(60000));
        if (lines.isEmpty() || lines.constLast() != QLatin1String("end"))
            return {};
        lines.removeLast();
        for (QString& line : lines)
            line.remove(0, 5);
        return lines;
    }
    // The rows of the "Found copies" list, each a line of cells split by tabs, as
    // Ctrl+C copies them.
    QStringList foundCopies()
    {
        process_.write("found\n");
        QStringList lines = ReadUntil(process_, [](const QString& l) { return l == QLatin1String("end"); });
        if (lines.isEmpty() || lines.constLast() != QLatin1String("end"))
            return {QStringLiteral("(no end to the list)")};
        lines.removeLast();
        for (QString& line : lines)
            line.remove(0, 7);
        return lines;
    }
    // The payloads logged so far, without the time.
    QStringList received()
    {
        QStringList payloads;
        const QRegularExpression& prefix = ReceivedPrefix();
        for (const QString& line : log())
            if (prefix.match(line).hasMatch())
                payloads.append(QString(line).remove(prefix));
        return payloads;
    }

private:
    HostProcess process_;
    QStringList startup_;
};

// A command that runs the rest as user `uid` (setpriv, from util-linux), to put before
// a program's name. Only root may; a test that needs it skips elsewhere.
inline QStringList AsUser(unsigned uid)
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
            QStringLiteral("--clear-groups")};
}
#define SKIP_UNLESS_ROOT()                                                                                            \
    do {                                                                                                              \
        if (::geteuid() != 0)                                                                                         \
            QSKIP("only root can run programs as other users here");                                                 \
    } while (false)

// The real program without a window on one host, its standard output a pipe; with `as`
// (AsUser) as another user.
class HeadlessCopy {
public:
    explicit HeadlessCopy(int host, const QStringList& options = {}, const QStringList& as = {})
    {
        const QStringList command = as + QStringList{QStringLiteral(QUORVEL_BINARY), "--headless"} + options;
        StartCopyOnHost(process_, host, command.front(), command.mid(1), QProcess::SeparateChannels);
    }
    ~HeadlessCopy()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(Deadline(10000)))
                process_.kill();
            process_.waitForFinished();
        }
    }
    QProcess& process() { return process_; }
    // Lines up to and including the first that ends with `marker`.
    QStringList until(const QString& marker, int ms = Deadline(30000))
    {
        return ReadUntil(process_, [&](const QString& l) { return l.endsWith(marker); }, ms);
    }
    // Lines of its standard error up to one that contains `text`; reads stay there.
    QStringList errorsUntil(const QString& text)
    {
        process_.setReadChannel(QProcess::StandardError);
        return ReadUntil(process_, [&](const QString& l) { return l.contains(text); });
    }

private:
    HostProcess process_;
};

// Waits for a headless copy's first line, which it writes once it listens.
inline void WaitActive(HeadlessCopy& copy)
{
    QVERIFY2(copy.until(QStringLiteral("Active on host: 0.0.0.0:34567")).size() > 0, "a copy did not start");
}
