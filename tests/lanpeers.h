#pragma once
// Processes on the hosts of the test LAN: real copies of the program and raw peers.
// Each runs in a process group of its own that ends with the object that started it, so
// a test that fails leaves nothing running for the next one.

#include "deadlines.h"
#include "loopback.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// The discovery port as the tools take it on their command lines.
inline const QString Port = QString::number(DiscoveryPort);

inline QString Tool(const char* name) { return QStringLiteral(QUORVEL_TOOLS_DIR "/") + QLatin1String(name); }

inline QString HostAddress(int host) { return QStringLiteral("10.77.0.%1").arg(10 + host); }

// A process on a LAN host and everything it starts: one process group, killed whole
// when this object goes, pass or fail.
class HostProcess : public QProcess {
public:
    HostProcess() { setChildProcessModifier([] { ::setpgid(0, 0); }); }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    ~HostProcess() override { endGroup(); }
    void start(const QString& program, const QStringList& arguments)
    {
        QProcess::start(program, arguments);
        if (waitForStarted())
            group_ = processId();
    }
    // Ends the group, the process itself included.
    void endGroup()
    {
        if (group_ > 0)
            ::kill(-pid_t(group_), SIGKILL);
        waitForFinished();
    }

private:
    qint64 group_ = 0;
};

// A number the kernel tells of a process ("VmRSS", "Threads"); -1 when it has gone.
inline qint64 ProcessStatus(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').front().toLongLong();
    return -1;
}

// The resident memory of a process, in KB; -1 when it has gone.
inline qint64 ResidentKilobytes(qint64 pid)
{
    return ProcessStatus(pid, "VmRSS");
}

// Starts `program` on LAN host `host`.
inline void StartOnHost(HostProcess& process, int host, const QString& program, const QStringList& arguments = {},
                        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    process.setProcessChannelMode(channels);
    process.start(QStringLiteral(QUORVEL_LAN), QStringList{"exec", QString::number(host), program} + arguments);
}

// The command that starts `program` as a copy under test (tools/run-copy.sh), as a
// list of arguments and as words for sh.
inline QStringList CopyCommand(const QString& program = QStringLiteral(QUORVEL_BINARY))
{
    return {QStringLiteral(QUORVEL_SOURCE_DIR "/tests/tools/run-copy.sh"), program};
}
inline QString CopyCommandLine(const QString& program = QStringLiteral(QUORVEL_BINARY))
{
    const QStringList command = CopyCommand(program);
    return QStringLiteral("'%1' '%2'").arg(command[0], command[1]);
}

// Starts a copy of `program` on LAN host `host`.
inline void StartCopyOnHost(HostProcess& process, int host, const QString& program, const QStringList& arguments,
                            QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    const QStringList command = CopyCommand(program);
    StartOnHost(process, host, command.front(), command.mid(1) + arguments, channels);
}

// Reads whole lines from a process until one satisfies `done`, or the deadline passes.
inline QStringList ReadUntil(QProcess& process, const std::function<bool(const QString&)>& done,
                             int ms = Deadline(30000))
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

// Runs tests/lan/lan.sh with `arguments` ("exec I command...", "unplug I", ...).
inline void RunLan(const QStringList& arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral(QUORVEL_LAN), arguments), 0);
}

// Waits for a headless copy's first line, which it writes once it listens.
inline void WaitActive(HeadlessCopy& copy)
{
    QVERIFY2(copy.until(QStringLiteral("Active on host: 0.0.0.0:34567")).size() > 0, "a copy did not start");
}

// One of host `host`'s own files in the LAN's folder (hosts, resolv.conf, passwd), which
// the host sees in /etc.
inline void WriteHostFile(int host, const char* name, const QByteArray& text)
{
    QFile file(QStringLiteral("%1/host%2.%3").arg(qEnvironmentVariable("LAN_DIR")).arg(host).arg(QLatin1String(name)));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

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

// A file in the LAN's folder, which every host sees at $LAN_DIR.
inline void WriteLanFile(const QString& name, const QByteArray& text)
{
    QFile file(QStringLiteral("%1/%2").arg(qEnvironmentVariable("LAN_DIR"), name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A name server on host 1 (127.0.0.1:53 there) that answers as the file `answers` says
// (see udptool dns).
class NameServer {
public:
    explicit NameServer(const QByteArray& answers)
    {
        WriteLanFile(QStringLiteral("answers"), answers);
        StartOnHost(process_, 1, Tool("udptool"),
                    {"dns", "53", QStringLiteral("%1/answers").arg(qEnvironmentVariable("LAN_DIR"))});
        ReadUntil(process_, [](const QString& l) { return l == QLatin1String("listening"); });
    }
    ~NameServer()
    {
        process_.kill();
        process_.waitForFinished();
    }
    void answer(const QByteArray& answers) { WriteLanFile(QStringLiteral("answers"), answers); }
    // Queries for names that start with `prefix` so far.
    qsizetype queries(const QString& prefix)
    {
        return queries(QRegularExpression(QStringLiteral("^query ") + QRegularExpression::escape(prefix)));
    }
    // Queries whose line ("query NAME") matches `pattern`.
    qsizetype queries(const QRegularExpression& pattern)
    {
        while (process_.waitForReadyRead(10) || process_.canReadLine())
            while (process_.canReadLine())
                seen_.append(QString::fromUtf8(process_.readLine()).chopped(1));
        return seen_.filter(pattern).size();
    }

private:
    HostProcess process_;
    QStringList seen_;
};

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
