#pragma once
// Processes on the hosts of the test LAN: real copies of the program and raw peers.

#include "loopback.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

// The discovery port as the tools take it on their command lines.
inline const QString Port = QString::number(DiscoveryPort);

inline QString Tool(const char* name) { return QStringLiteral(QUORVEL_TOOLS_DIR "/") + QLatin1String(name); }

inline QString HostAddress(int host) { return QStringLiteral("10.77.0.%1").arg(10 + host); }

// Starts `program` on LAN host `host`.
inline void StartOnHost(QProcess& process, int host, const QString& program, const QStringList& arguments = {},
                        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    process.setProcessChannelMode(channels);
    process.start(QStringLiteral(QUORVEL_LAN), QStringList{"exec", QString::number(host), program} + arguments);
}

// Reads whole lines from a process until one satisfies `done`.
inline QStringList ReadUntil(QProcess& process, const std::function<bool(const QString&)>& done, int ms = 30000)
{
    QStringList lines;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            lines.append(QString::fromUtf8(process.readLine()).chopped(1));
            if (done(lines.back()))
                return lines;
        }
        if (!process.waitForReadyRead(int(deadline.remainingTime())) && process.state() != QProcess::Running)
            break;
    }
    return lines;
}

// A copy of the program on one host, its window offscreen.
class Copy {
public:
    explicit Copy(int host, const QStringList& options = {})
    {
        StartOnHost(process_, host, Tool("lan_host"), QStringList{"-platform", "offscreen"} + options);
        startup_ = ReadUntil(process_, [](const QString& l) { return l == QLatin1String("ready"); });
    }
    // A copy that does not end on its own once told to is a failure of the test.
    ~Copy()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
            QFAIL("a copy did not exit within 10 s of being told to");
        }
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
    QStringList log()
    {
        process_.write("log\n");
        QStringList lines = ReadUntil(process_, [](const QString& l) { return l == QLatin1String("end"); });
        lines.removeLast();
        for (QString& line : lines)
            line.remove(0, 5);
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
    QProcess process_;
    QStringList startup_;
};

// The real program without a window on one host, its standard output a pipe.
class HeadlessCopy {
public:
    explicit HeadlessCopy(int host, const QStringList& options = {})
    {
        StartOnHost(process_, host, QStringLiteral(QUORVEL_BINARY), QStringList{"--headless"} + options,
                    QProcess::SeparateChannels);
    }
    ~HeadlessCopy()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000))
                process_.kill();
            process_.waitForFinished();
        }
    }
    QProcess& process() { return process_; }
    // Lines up to and including the first that ends with `marker`.
    QStringList until(const QString& marker, int ms = 30000)
    {
        return ReadUntil(process_, [&](const QString& l) { return l.endsWith(marker); }, ms);
    }

private:
    QProcess process_;
};

// A raw socket on a host that prints what reaches its port.
class Listener {
public:
    // With `destination`, each line tells the address the datagram was sent to as well.
    Listener(int host, int port, bool destination = false)
    {
        StartOnHost(process_, host, Tool("udptool"),
                    QStringList{"listen", QString::number(port)} + (destination ? QStringList{"--destination"} : QStringList{}));
        ReadUntil(process_, [](const QString& l) { return l == QLatin1String("listening"); });
    }
    ~Listener()
    {
        process_.kill();
        process_.waitForFinished();
    }
    // Waits for a datagram whose line ends with `marker`; returns all lines up to it.
    QStringList until(const QString& marker)
    {
        const QStringList lines = ReadUntil(process_, [&](const QString& l) { return l.endsWith(marker); });
        seen_ += lines;
        return lines;
    }
    // What arrived since the last call, waiting `ms` for more.
    QStringList fresh(int ms)
    {
        const qsizetype from = taken_;
        const QStringList all = drain(ms);
        taken_ = all.size();
        return all.mid(from);
    }
    // What arrived so far, waiting `ms` for more.
    QStringList drain(int ms)
    {
        QTest::qWait(ms);
        while (process_.canReadLine() || process_.waitForReadyRead(10))
            while (process_.canReadLine())
                seen_.append(QString::fromUtf8(process_.readLine()).chopped(1));
        return seen_;
    }

private:
    QProcess process_;
    QStringList seen_;
    qsizetype taken_ = 0;
};

// Sends one payload (udptool escapes) from a host.
inline void SendFrom(int host, const QString& address, const QString& payload, const QStringList& options = {})
{
    QProcess sender;
    StartOnHost(sender, host, Tool("udptool"), QStringList{"send", address, Port} + options + QStringList{payload});
    QVERIFY(sender.waitForFinished(30000));
    QCOMPARE(sender.exitCode(), 0);
}
