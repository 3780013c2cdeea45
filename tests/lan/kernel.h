#pragma once
// What the kernel of a LAN host counts: a socket's queue and what it dropped, and what
// the interfaces on the way dropped, so that a test accounts for every datagram.

#include "lan/processes.h"

// The kernel's account of the UDP socket bound to `port` on `host` (/proc/net/udp): the
// bytes waiting in its receive queue, and the datagrams it dropped because that queue
// was full. Both -1 when no such socket is bound.
struct SocketQueue {
    qint64 waiting = -1;
    qint64 dropped = -1;
};

// A file as host `host` sees it: /proc/net is its network namespace's own.
inline QByteArray ReadOnHost(int host, const QString& path)
{
    HostProcess cat;
    StartOnHost(cat, host, QStringLiteral("cat"), {path});
    cat.waitForFinished(Deadline(10000));
    return cat.readAllStandardOutput();
}

inline SocketQueue SocketQueueOn(int host, int port)
{
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : ReadOnHost(host, QStringLiteral("/proc/net/udp")).split('\n')) {
        // sl local rem st tx_queue:rx_queue tr tm->when retrnsmt uid timeout inode ref pointer drops
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 13 || !fields[1].endsWith(local.toLatin1()))
            continue;
        return {fields[4].mid(fields[4].indexOf(':') + 1).toLongLong(nullptr, 16), fields.back().toLongLong()};
    }
    return {};
}

// What the interfaces on the way from host `from` to host `to` (segment 0) have dropped
// so far, each as it counts it (`ip -s link`, in its own namespace): the sender's eth0
// (a veth counts what its peer's backlog refused), the bridge's port towards the
// receiver (likewise), and what each end's and each port's receive side dropped. The
// test runs in the bridge's namespace. The per-processor backlog's own count
// (/proc/net/softnet_stat) is the machine's, not the LAN's, and is not read.
inline qint64 PathDrops(int from, int to)
{
    const auto dropped = [](const QStringList& command) {
        QProcess ip;
        ip.start(command.front(), command.mid(1));
        ip.waitForFinished(Deadline(10000));
        const QJsonArray links = QJsonDocument::fromJson(ip.readAllStandardOutput()).array();
        if (links.isEmpty())
            return qint64(-1);
        const QJsonObject stats = links.first()[QLatin1String("stats64")].toObject();
        return stats[QLatin1String("rx")][QLatin1String("dropped")].toInteger() +
               stats[QLatin1String("tx")][QLatin1String("dropped")].toInteger();
    };
    const QStringList ip{QStringLiteral("ip"), "-j", "-s", "link", "show", "dev"};
    const QStringList onHost{QStringLiteral(QUORVEL_LAN), "exec"};
    qint64 sum = 0;
    for (const QStringList& command :
         {onHost + QStringList{QString::number(from)} + ip + QStringList{"eth0"},
          ip + QStringList{QStringLiteral("veth%1").arg(from)}, ip + QStringList{QStringLiteral("veth%1").arg(to)},
          onHost + QStringList{QString::number(to)} + ip + QStringList{"eth0"}}) {
        const qint64 one = dropped(command);
        if (one < 0)
            return -1;
        sum += one;
    }
    return sum;
}

// Waits until the copy on `host` has taken every datagram waiting at `port`; what the
// kernel dropped there by then, or -1 if the queue never emptied.
inline qint64 DrainedDropsOn(int host, int port = DiscoveryPort)
{
    QDeadlineTimer deadline(Deadline(30000));
    for (;;) {
        const SocketQueue queue = SocketQueueOn(host, port);
        if (queue.waiting == 0)
            return queue.dropped;
        if (queue.waiting < 0) {
            qWarning("no socket is bound at port %d on host %d", port, host);
            return -1;
        }
        if (deadline.hasExpired()) {
            qWarning("the socket at port %d on host %d still held %lld bytes", port, host, queue.waiting);
            return -1;
        }
        QTest::qWait(50);
    }
}

// What the kernel drops of what host `from` sends the copy on host `to`: at the copy's
// socket, counted since the copy bound it, and on the way, counted from when this is
// made.
class KernelDrops {
public:
    KernelDrops(int from, int to)
        : from_(from)
        , to_(to)
        , pathBefore_(PathDrops(from, to))
    {
    }
    struct Count {
        qint64 socket = -1;
        qint64 path = -1;
        bool known() const { return socket >= 0 && path >= 0; }
        qint64 total() const { return socket + path; }
    };
    // Once the copy has taken every datagram waiting at its socket; not known() when it
    // never did, or an interface did not tell.
    Count now() const
    {
        Count count;
        count.socket = DrainedDropsOn(to_);
        const qint64 pathAfter = PathDrops(from_, to_);
        if (pathBefore_ >= 0 && pathAfter >= 0)
            count.path = pathAfter - pathBefore_;
        else
            qWarning("the interfaces between host %d and host %d did not tell what they dropped", from_, to_);
        return count;
    }

private:
    int from_;
    int to_;
    qint64 pathBefore_;
};
