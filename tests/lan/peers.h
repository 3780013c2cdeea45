#pragma once
// Raw peers on the LAN's hosts: a socket that prints what reaches a port, and sends of
// any payload; and a fence, to show that nothing more came.

#include "lan/processes.h"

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
    QStringList until(const QString& marker, int ms = Deadline(30000))
    {
        const QStringList lines = ReadUntil(process_, [&](const QString& l) { return l.endsWith(marker); }, ms);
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
    HostProcess process_;
    QStringList seen_;
    qsizetype taken_ = 0;
};

// Runs udptool send on a host, `before` its name, to the end.
inline void UdptoolSend(int host, const QStringList& before, const QStringList& arguments)
{
    HostProcess sender;
    const QStringList command = before + QStringList{Tool("udptool"), "send"} + arguments;
    StartOnHost(sender, host, command.front(), command.mid(1));
    QVERIFY2(sender.waitForFinished(Deadline(30000)), "udptool send did not end");
    QCOMPARE(sender.exitCode(), 0);
}

// Sends one payload (udptool escapes) from a host.
inline void SendFrom(int host, const QString& address, const QString& payload, const QStringList& options = {})
{
    UdptoolSend(host, {}, QStringList{address, Port} + options + QStringList{payload});
}

// Sends as SendFrom does, to any port, from processor 0 alone. Each hop of the LAN
// queues a datagram on the processor that handed it on, so what such sends hand the
// LAN arrives in the order sent: a later one heard shows that every earlier one was
// delivered to its socket or dropped on the way.
inline void SendInOrderFrom(int host, const QString& address, int port, const QString& payload,
                            const QStringList& options = {})
{
    UdptoolSend(host, {QStringLiteral("taskset"), "-c", "0"},
                QStringList{address, QString::number(port)} + options + QStringList{payload});
}

// What reached `listener` since its last fresh(), up to a fence: a datagram sent now from
// `host` to `address` (the listener's) travels behind whatever left that host before it,
// so an absence is shown without guessing how long to wait for it. The fence is left out.
inline QStringList FreshUpToFence(Listener& listener, int host, const QString& address)
{
    static int fences = 0;
    const QString fence = QStringLiteral("fence %1").arg(++fences);
    SendFrom(host, address, fence);
    listener.until(fence);
    QStringList lines = listener.fresh(0);
    lines.removeIf([&](const QString& line) { return line.endsWith(fence); });
    return lines;
}
