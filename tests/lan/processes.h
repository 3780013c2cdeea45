#pragma once
// Processes on the hosts of the test LAN, and the LAN itself: each process runs in a
// process group of its own that ends with the object that started it, so a test that
// fails leaves nothing running for the next one.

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

// Runs tests/lan/lan.sh with `arguments` ("exec I command...", "unplug I", ...).
inline void RunLan(const QStringList& arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral(QUORVEL_LAN), arguments), 0);
}

// One of host `host`'s own files in the LAN's folder (hosts, resolv.conf, passwd), which
// the host sees in /etc.
inline void WriteHostFile(int host, const char* name, const QByteArray& text)
{
    QFile file(QStringLiteral("%1/host%2.%3").arg(qEnvironmentVariable("LAN_DIR")).arg(host).arg(QLatin1String(name)));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A file in the LAN's folder, which every host sees at $LAN_DIR.
inline void WriteLanFile(const QString& name, const QByteArray& text)
{
    QFile file(QStringLiteral("%1/%2").arg(qEnvironmentVariable("LAN_DIR"), name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
