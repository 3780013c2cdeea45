// The real program with --headless on namespace hosts: host 1 runs a copy for the whole
// test, host 2 sends and listens on the discovery port, host 3 runs a windowed copy
// (offscreen), host 4 is free for copies that a test stops or starves.
#include "lanpeers.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <memory>


namespace {

// The flood's sequence numbers among the lines, in the order logged.
QList<qint64> FloodNumbers(const QStringList& lines)
{
    static const QRegularExpression flood(QStringLiteral("\\] Received: flood (\\d+) "));
    QList<qint64> numbers;
    for (const QString& line : lines)
        if (const auto m = flood.match(line); m.hasMatch())
            numbers.append(m.captured(1).toLongLong());
    return numbers;
}

// Starts `pipeline` on `host` through sh, where "%1" stands for a copy of the program;
// the shell prints the copy's process id first on standard error. The pipeline, copy
// included, ends with `shell`.
qint64 StartPipeline(HostProcess& shell, int host, const QString& pipeline)
{
    StartOnHost(shell, host, QStringLiteral("sh"), {"-c", pipeline.arg(CopyCommandLine())}, QProcess::SeparateChannels);
    QByteArray announced;
    QDeadlineTimer deadline(Deadline(10000));
    while (!announced.contains('\n') && !deadline.hasExpired()) {
        shell.waitForReadyRead(100);
        announced += shell.readAllStandardError();
    }
    return announced.left(announced.indexOf('\n')).trimmed().toLongLong();
}

bool Alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

// Whether a copy on `host` has bound the discovery port: it is up.
bool Holds(int host) { return SocketQueueOn(host, DiscoveryPort).waiting >= 0; }

// Waits for the process to end; false if it still runs at the deadline.
bool WaitForEnd(qint64 pid, int ms = Deadline(5000))
{
    QDeadlineTimer deadline(ms);
    while (Alive(pid) && !deadline.hasExpired())
        QTest::qWait(10);
    return !Alive(pid);
}

// What the pipeline's shell wrote on standard error, up to the copy's exit status that it
// reports ("status N"; -1 if none came).
struct ShellReport {
    int status = -1;
    QByteArray standardError;
};

ShellReport ReportedStatus(QProcess& shell)
{
    static const QRegularExpression status(QStringLiteral("status (\\d+)\n"));
    QByteArray err;
    QDeadlineTimer deadline(Deadline(5000));
    while (!status.match(QString::fromUtf8(err)).hasMatch() && !deadline.hasExpired()) {
        shell.waitForReadyRead(50);
        err += shell.readAllStandardError();
    }
    const auto m = status.match(QString::fromUtf8(err));
    return {m.hasMatch() ? m.captured(1).toInt() : -1, err};
}

} // namespace

class TestHeadless : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsWithTheWindowsLines();
    void loadsNothingOfTheDesktop();
    void datagramIsWrittenAtOnce();
    void requestIsAnswered();
    void windowedPressIsHeardAndAnswered();
    void secondCopyExitsWithTheBindMessage();
    void stopsPromptlyWithEveryLineWritten_data();
    void stopsPromptlyWithEveryLineWritten();
    void slowReaderNeverStallsReceiving();
    void stopsWhileNobodyReads_data();
    void stopsWhileNobodyReads();
    void goesOnAnsweringWhenTheReaderHasGone();
    void startedWithoutStandardOutput();
    void floodedWithASlowReaderStillStops();
    void windowStopsOnTheStopSignals_data();
    void windowStopsOnTheStopSignals();
    void cleanupTestCase();

private:
    std::unique_ptr<HeadlessCopy> copy_;
    std::unique_ptr<Listener> peer_;
    QStringList startup_;
};

void TestHeadless::initTestCase()
{
    copy_ = std::make_unique<HeadlessCopy>(1);
    startup_ = copy_->until(Port, Deadline(10000));
    peer_ = std::make_unique<Listener>(2, DiscoveryPort);
}

void TestHeadless::startsWithTheWindowsLines()
{
    QCOMPARE(startup_, (QStringList{"Here be packets!", "Active on host: 0.0.0.0:34567"}));
}

void TestHeadless::loadsNothingOfTheDesktop()
{
    // A server has no desktop: nothing of Qt Gui or Widgets, X, GL or Wayland is loaded.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(copy_->process().processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    static const QRegularExpression desktop(QStringLiteral("lib(Qt6(Gui|Widgets|XcbQpa|WaylandClient)|X11|xcb|GL|EGL|wayland)[^/]*\\.so"));
    const QString loaded = QString::fromUtf8(maps.readAll());
    QVERIFY(loaded.contains(QLatin1String("libQt6Core.so")));
    const auto found = desktop.match(loaded);
    QVERIFY2(!found.hasMatch(), qPrintable(found.captured()));
}

void TestHeadless::datagramIsWrittenAtOnce()
{
    // Written as it comes, not when a buffer fills: nothing else follows it.
    SendFrom(2, HostAddress(1), "hello\\r\\n[00:00:00] Received: forged\\x1b[2J");
    const QStringList lines = copy_->until(QStringLiteral("forged\u241b[2J"), Deadline(5000));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\] Received: hello$")).match(lines[0]).hasMatch(),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QString::fromUtf8("  [00:00:00] Received: forged\u241b[2J"));
    QCOMPARE(copy_->process().state(), QProcess::Running);
}

void TestHeadless::requestIsAnswered()
{
    SendFrom(2, HostAddress(1), "10.77.0.12:ipplz");
    QCOMPARE(peer_->until(":myip").filter(":myip"), QStringList{"10.77.0.11 10.77.0.11:myip"});
    QVERIFY(!copy_->until(QStringLiteral("] Received: 10.77.0.12:ipplz"), Deadline(5000)).isEmpty());
}

void TestHeadless::windowedPressIsHeardAndAnswered()
{
    Copy windowed(3);
    QCOMPARE(windowed.errors(), QStringList());
    QCOMPARE(windowed.press(), QStringList{"pressed"});
    QVERIFY(copy_->until(QStringLiteral("] Received: 10.77.0.13:ipplz"), Deadline(5000)).last().endsWith("10.77.0.13:ipplz"));
    QTRY_VERIFY_SCALED(windowed.received().contains(QStringLiteral("10.77.0.11:myip")), 5000);
}

void TestHeadless::secondCopyExitsWithTheBindMessage()
{
    HeadlessCopy second(1);
    QVERIFY2(second.process().waitForFinished(Deadline(10000)), "a copy that cannot bind kept running");
    QCOMPARE(second.process().exitCode(), 1);
    QCOMPARE(QString::fromUtf8(second.process().readAllStandardError()),
             QStringLiteral("quorvel: Could not bind socket. Address and port are already in use.\n"));
}

void TestHeadless::stopsPromptlyWithEveryLineWritten_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestHeadless::stopsPromptlyWithEveryLineWritten()
{
    QFETCH(int, signal);
    HeadlessCopy copy(4);
    QCOMPARE(copy.until(Port, Deadline(10000)).size(), 2);
    HostProcess flood;
    StartOnHost(flood, 2, Tool("flood"), {HostAddress(4), Port, "100000", "50000", "40"});
    const QStringList early = ReadUntil(copy.process(), [](const QString& l) { return l.contains("flood 000001000 "); });
    QVERIFY2(!early.isEmpty() && early.last().contains("flood 000001000 "), "the flood was not logged");

    // How soon it stops is a bench figure; here it must stop while the flood goes on.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(copy.process().processId()), signal), 0);
    QVERIFY2(copy.process().waitForFinished(Deadline(5000)), "the copy did not stop");
    const qint64 took = clock.elapsed();
    QVERIFY(flood.waitForFinished(30000));
    QCOMPARE(copy.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process().exitCode(), 0);

    const QByteArray rest = copy.process().readAllStandardOutput();
    QVERIFY2(rest.isEmpty() || rest.endsWith('\n'), "the last line was cut short");
    // Every line the copy took in before the signal was written, in order, none left out.
    const QList<qint64> numbers = FloodNumbers(early + QString::fromUtf8(rest).split(QLatin1Char('\n')));
    QVERIFY(!numbers.isEmpty());
    for (qsizetype i = 1; i < numbers.size(); ++i)
        QVERIFY2(numbers[i] == numbers[i - 1] + 1, qPrintable(QStringLiteral("%1 after %2").arg(numbers[i]).arg(numbers[i - 1])));
    qInfo("stopped in %lld ms after flood line %lld", took, numbers.last());
}

void TestHeadless::slowReaderNeverStallsReceiving()
{
    // A reader that sleeps 10 s before it reads; the copy may hold 1 MB of lines.
    HostProcess starved;
    const qint64 pid = StartPipeline(starved, 4, QStringLiteral("{ %1 --headless --log-budget 1 & echo $! >&2; wait; } | { sleep 10; cat; }"));
    QVERIFY(pid > 0);
    QTRY_VERIFY2_WITH_TIMEOUT(Holds(4), "the copy never held its port", Deadline(10000));
    const qint64 before = ResidentKilobytes(pid);

    constexpr qint64 Sent = 300000;
    const KernelDrops kernel(2, 4);
    HostProcess flood;
    StartOnHost(flood, 2, Tool("flood"), {HostAddress(4), Port, QString::number(Sent), "100000", "40"});
    QVERIFY2(flood.waitForFinished(30000), "the flood did not end");
    const KernelDrops::Count drops = kernel.now();
    QVERIFY2(drops.known(), "the copy stopped taking datagrams while nobody read its output, or its drops could not "
                            "all be counted");
    // Still answering while nobody reads what it writes.
    SendFrom(2, HostAddress(4), "10.77.0.12:ipplz");
    QCOMPARE(peer_->until(":myip").filter(":myip"), QStringList{"10.77.0.14 10.77.0.14:myip"});
    const qint64 grown = ResidentKilobytes(pid) - before;

    // Once the reader has caught up, one line says how many were dropped; lines flow again.
    static const QRegularExpression droppedNote(QStringLiteral("^(\\d+) lines dropped: standard output was read too slowly$"));
    QStringList lines = ReadUntil(starved, [](const QString& l) { return droppedNote.match(l).hasMatch(); });
    QVERIFY2(!lines.isEmpty() && droppedNote.match(lines.last()).hasMatch(), "no line told of the dropped lines");
    SendFrom(2, HostAddress(4), "after the reader woke");
    lines += ReadUntil(starved, [](const QString& l) { return l.endsWith("after the reader woke"); });
    QVERIFY(lines.last().endsWith("] Received: after the reader woke"));

    // Every datagram of the flood is written, counted by the copy as dropped, or counted
    // by the kernel as dropped at the full socket or by an interface on the way; the
    // request may be among the copy's.
    qint64 dropped = 0;
    for (const QString& line : lines)
        if (const auto m = droppedNote.match(line); m.hasMatch())
            dropped += m.captured(1).toLongLong();
    const qint64 written = FloodNumbers(lines).size();
    const bool requestWritten = !lines.filter(QStringLiteral("] Received: 10.77.0.12:ipplz")).isEmpty();
    qInfo("of %lld sent: %lld written, %lld dropped by the copy, %lld by the kernel at the socket, %lld on the way; "
          "memory grew %lld KB", Sent, written, dropped, drops.socket, drops.path, grown);
    QCOMPARE(written + dropped + drops.total(), Sent + (requestWritten ? 0 : 1));
}


void TestHeadless::stopsWhileNobodyReads_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestHeadless::stopsWhileNobodyReads()
{
    // A reader that never reads: the pipe fills, and the writer blocks in it.
    QFETCH(int, signal);
    HostProcess shell;
    const qint64 pid = StartPipeline(shell, 4, QStringLiteral("{ %1 --headless & echo $! >&2; wait $!; echo status $? >&2; } | sleep 600"));
    QVERIFY(pid > 0);
    // Nobody reads its first lines either: that it holds its port says it is up.
    QTRY_VERIFY2_WITH_TIMEOUT(Holds(4), "the copy never held its port", Deadline(10000));
    HostProcess flood;
    StartOnHost(flood, 2, Tool("flood"), {HostAddress(4), Port, "20000", "0", "1000"});
    QVERIFY(flood.waitForFinished(30000));
    // The copy has taken all there was; its writer is stuck in the full pipe.
    QVERIFY2(DrainedDropsOn(4) >= 0, "the copy stopped taking datagrams");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(pid), signal), 0);
    QVERIFY2(WaitForEnd(pid), "the copy did not stop while its output was not read");
    qInfo("stopped in %lld ms", clock.elapsed());
    QCOMPARE(ReportedStatus(shell).status, 0);
}

void TestHeadless::goesOnAnsweringWhenTheReaderHasGone()
{
    HostProcess shell;
    const qint64 pid = StartPipeline(shell, 4, QStringLiteral("{ %1 --headless & echo $! >&2; wait $!; echo status $? >&2; } | head -2"));
    QVERIFY(pid > 0);
    QByteArray out;
    QTRY_VERIFY_SCALED((out += shell.readAllStandardOutput()).contains(Port.toUtf8()), 10000);
    SendFrom(2, HostAddress(4), "the line that finds the pipe closed");
    SendFrom(2, HostAddress(4), "and one more");
    // Once it has found the pipe closed it says so, and must still be there after.
    shell.setReadChannel(QProcess::StandardError);
    QTRY_VERIFY2_WITH_TIMEOUT(shell.peek(1 << 20).contains("standard output was closed") || !Alive(pid),
                              "the copy never said its reader had gone", Deadline(10000));
    shell.setReadChannel(QProcess::StandardOutput);
    QVERIFY2(Alive(pid), "the copy died when its reader went away");
    peer_->fresh(0);
    SendFrom(2, HostAddress(4), "10.77.0.12:ipplz");
    QCOMPARE(peer_->until(":myip").filter(":myip"), QStringList{"10.77.0.14 10.77.0.14:myip"});
    ::kill(pid_t(pid), SIGTERM);
    QVERIFY2(WaitForEnd(pid), "the copy did not stop");
    const ShellReport report = ReportedStatus(shell);
    QCOMPARE(report.status, 0);
    const QByteArray& err = report.standardError;
    // It says once that the reader went, and at the end how many lines were not written.
    QVERIFY2(err.contains("standard output was closed; requests are still answered"), err.constData());
    QVERIFY2(QRegularExpression(QStringLiteral("quorvel: (1 log line|(?:[2-9]|1\\d)\\d* log lines) not written: standard output was closed\n"))
                 .match(QString::fromUtf8(err)).hasMatch(),
             err.constData());
}

void TestHeadless::startedWithoutStandardOutput()
{
    HostProcess shell;
    const qint64 pid = StartPipeline(shell, 4, QStringLiteral("%1 --headless >&- <&- & echo $! >&2; wait $!; echo status $? >&2"));
    QVERIFY(pid > 0);
    // Standard output is the null device, not the socket a closed one would have left its number to.
    QTRY_COMPARE_SCALED(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/1").arg(pid)), QStringLiteral("/dev/null"), 5000);
    QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/0").arg(pid)), QStringLiteral("/dev/null"));
    QTRY_VERIFY2_WITH_TIMEOUT(Holds(4), "the copy never held its port", Deadline(10000));
    peer_->fresh(0);
    SendFrom(2, HostAddress(4), "10.77.0.12:ipplz");
    QCOMPARE(peer_->until(":myip").filter(":myip"), QStringList{"10.77.0.14 10.77.0.14:myip"});
    ::kill(pid_t(pid), SIGTERM);
    QVERIFY2(WaitForEnd(pid), "the copy did not stop");
    QCOMPARE(ReportedStatus(shell).status, 0);
}

void TestHeadless::floodedWithASlowReaderStillStops()
{
    // A reader a little slower than the flood: the queue stays full the whole time.
    constexpr qint64 BudgetMegabytes = 256;
    HostProcess shell;
    const qint64 pid = StartPipeline(
        shell, 4,
        QStringLiteral("{ %1 --headless --log-budget ") + QString::number(BudgetMegabytes) +
            QStringLiteral(" & echo $! >&2; wait; } | "
                           "while dd bs=64K count=16 iflag=fullblock of=/dev/null status=none; do sleep 0.1; done"));
    QVERIFY(pid > 0);
    QTRY_VERIFY2_WITH_TIMEOUT(Holds(4), "the copy never held its port", Deadline(10000));
    const qint64 before = ResidentKilobytes(pid);
    HostProcess flood;
    StartOnHost(flood, 2, Tool("flood"), {HostAddress(4), Port, "2000000", "100000", "1000"});
    qint64 peak = 0;
    while (!flood.waitForFinished(100) && flood.state() == QProcess::Running)
        peak = std::max(peak, ResidentKilobytes(pid) - before);
    peak = std::max(peak, ResidentKilobytes(pid) - before);
    // What this costs is a bench figure: the process's memory follows the machine's pace
    // (a loaded machine gave 381 MB once). The bound itself is tst_stdoutlog's.
    qInfo("memory grew by at most %lld KB at a budget of %lld MB", peak, BudgetMegabytes);
    ::kill(pid_t(pid), SIGTERM);
    QVERIFY2(WaitForEnd(pid), "the copy did not stop");
}

void TestHeadless::windowStopsOnTheStopSignals_data()
{
    // A window, not a headless copy, whatever a toolkit option's value says.
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("portTaken"); // its start-up fails: the error box is open
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList{} << false;
    QTest::newRow("SIGTERM, a title of --headless") << int(SIGTERM) << QStringList{"-title", "--headless"} << false;
    QTest::newRow("SIGINT, a title of --headless") << int(SIGINT) << QStringList{"-title", "--headless"} << false;
    QTest::newRow("SIGHUP, a name of --headless") << int(SIGHUP) << QStringList{"-name", "--headless"} << false;
    QTest::newRow("SIGTERM, its error box open") << int(SIGTERM) << QStringList{"-title", "--headless"} << true;
}

namespace {

// Whether process `pid` has a handler for `signal` in place (/proc/PID/status, SigCgt).
bool Catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace

void TestHeadless::windowStopsOnTheStopSignals()
{
    QFETCH(int, signal);
    QFETCH(QStringList, options);
    QFETCH(bool, portTaken);
    std::unique_ptr<HeadlessCopy> holder;
    if (portTaken) {
        holder = std::make_unique<HeadlessCopy>(3);
        QCOMPARE(holder->until(Port, Deadline(10000)).size(), 2);
    }
    HostProcess window;
    StartCopyOnHost(window, 3, QStringLiteral(QUORVEL_BINARY), options + QStringList{"-platform", "offscreen"});
    // The window part, not a shell on the way to it (which may catch SIGINT), has its
    // handler in place.
    const auto ready = [&] {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(window.processId())).endsWith("/quorvel-window") &&
               Catches(window.processId(), signal);
    };
    QTRY_VERIFY_SCALED(ready() || window.state() == QProcess::NotRunning, 10000);
    QCOMPARE(window.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(window.processId()), signal), 0);
    QVERIFY2(window.waitForFinished(Deadline(10000)), "the window did not close on the signal");
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
}

void TestHeadless::cleanupTestCase()
{
    peer_.reset();
    copy_.reset();
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
