// Floods from host 2 at a copy on host 1, whatever the datagrams hold: the copy stays
// up, holds no more in its log than its budget by the trimmer's own measure, accounts
// for every datagram (logged, or counted as dropped by the copy or by the kernel), and
// takes new lines once the flood has ended. What the lines really cost in memory is
// bench/'s R7.
#include "lanpeers.h"

#include <QElapsedTimer>

namespace {

qint64 Number(const QStringList& reply) { return reply.isEmpty() ? -1 : reply.back().section(' ', 1).toLongLong(); }

// Probes until one shows as the log's last line; returns how many were sent, 0 if none
// showed. Any one is enough: a window still catching up may count an early one among
// the lines it had to drop.
int ProbeUntilLogged(Copy& copy, int probes)
{
    for (int i = 0; i < probes; ++i) {
        const QString probe = QStringLiteral("probe %1 after the flood").arg(i);
        SendFrom(2, HostAddress(1), probe);
        for (QDeadlineTimer deadline(Deadline(5000)); !deadline.hasExpired(); QTest::qWait(100))
            if (copy.ask("last").constLast().endsWith(QStringLiteral("] Received: ") + probe))
                return i + 1;
    }
    return 0;
}

// Datagrams the kernel of `host` has handed to its sockets so far.
qint64 DeliveredOn(int host)
{
    const QList<QByteArray> lines = ReadOnHost(host, QStringLiteral("/proc/net/snmp")).split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Udp: "))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("InDatagrams");
        return at > 0 && at < values.size() ? values[at].toLongLong() : -1;
    }
    return -1;
}

} // namespace

class TestFlood : public QObject {
    Q_OBJECT
private slots:
    void flood_data();
    void flood();
    void zeroBudgetKeepsEverything();
};

void TestFlood::flood_data()
{
    QTest::addColumn<qint64>("budget"); // MB
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    // Each fills the log past its budget at what the lines really cost: the shortest
    // lines cost the most per byte, lines full of breaks or tabs the most per line.
    QTest::newRow("16 MB, 40 B x1M") << 16LL << "word" << 1000000 << 40;
    QTest::newRow("16 MB, 8 KB random x3000") << 16LL << "random" << 3000 << 8192;
    QTest::newRow("16 MB, 8 KB line breaks x2000") << 16LL << "breaks" << 2000 << 8192;
    QTest::newRow("16 MB, 8 KB tabs x3000") << 16LL << "tabs" << 3000 << 8192;
    QTest::newRow("16 MB, 8 KB one word x10000") << 16LL << "word" << 10000 << 8192;
    QTest::newRow("64 MB, 1 B x1M") << 64LL << "word" << 1000000 << 1;
    QTest::newRow("64 MB, 40 B x1M") << 64LL << "word" << 1000000 << 40;
    QTest::newRow("256 MB, 1 B x2.5M") << 256LL << "word" << 2500000 << 1;
}

void TestFlood::flood()
{
    QFETCH(qint64, budget);
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, size);

    Copy copy(1, {"--log-budget", QString::number(budget)});
    QCOMPARE(copy.errors(), QStringList());
    const qint64 before = Number(copy.ask("rss"));
    const qint64 deliveredBefore = DeliveredOn(1);
    const KernelDrops kernel(2, 1);

    HostProcess flood;
    StartOnHost(flood, 2, Tool("flood"),
                {HostAddress(1), Port, QString::number(count), "0", QString::number(size), kind});
    QVERIFY2(flood.waitForFinished(60000), "the flood did not end within 60 s");
    QCOMPARE(flood.exitCode(), 0);
    QVERIFY2(DrainedDropsOn(1) >= 0, "the copy stopped taking datagrams");

    QElapsedTimer catchUp;
    catchUp.start();
    const int probes = ProbeUntilLogged(copy, 10);
    QVERIFY2(probes > 0, "none of 10 probes sent after the flood was logged");
    const qint64 caughtUp = catchUp.elapsed();
    const qint64 delivered = DeliveredOn(1) - deliveredBefore; // the flood's and the probes
    // What the kernel dropped of the flood and the probes: at the full socket, or on the
    // way there.
    const KernelDrops::Count drops = kernel.now();
    QVERIFY2(drops.known(), "the kernel's drops could not all be counted");
    const qint64 kernelDropped = drops.total();
    const qint64 grown = Number(copy.ask("rss")) - before;
    const QStringList log = copy.log();
    QVERIFY2(!log.isEmpty(), "the copy's log could not be read whole");
    qInfo("%s: caught up in %lld ms; memory grew %lld KB; first line: %s", qPrintable(kind), caughtUp, grown,
          qPrintable(log.first().left(90)));
    // Every line is in the log or counted by a line that says it was dropped: at the top
    // when the view reached its budget, in place when the window fell behind.
    const QRegularExpression trimmed(
        QStringLiteral("^Keeping the newest %1 MB since \\d{1,2}:\\d\\d:\\d\\d(?: [AaPp][Mm])?: (\\d+) older lines dropped$")
            .arg(budget));
    static const QRegularExpression behind(QStringLiteral("^(\\d+) lines dropped: the window fell behind$"));
    static const QRegularExpression probeLine(QStringLiteral("\\] Received: probe \\d+ after the flood$"));
    // A payload too short for the flood's numbering holds its first letter alone.
    const QRegularExpression floodLine(size > 16 ? QStringLiteral("\\] Received: flood \\d{9} ")
                                                 : QStringLiteral("\\] Received: f$"));
    qint64 logged = 0;
    qint64 probesLogged = 0;
    qint64 dropped = 0;
    for (const QString& line : log) {
        if (const auto m = trimmed.match(line); m.hasMatch())
            dropped += m.captured(1).toLongLong() - (line == log.first() ? 2 : 0); // the two start-up lines went first
        else if (const auto b = behind.match(line); b.hasMatch())
            dropped += b.captured(1).toLongLong();
        else if (floodLine.match(line).hasMatch())
            ++logged;
        else if (probeLine.match(line).hasMatch())
            ++probesLogged;
    }
    qInfo("of %d sent and %d probes: %lld flood lines and %lld probes logged, %lld counted as dropped by the copy, "
          "%lld by the kernel; %lld read",
          count, probes, logged, probesLogged, dropped, kernelDropped, delivered);
    QVERIFY2(trimmed.match(log.first()).hasMatch() || log.first() == QLatin1String("Here be packets!"),
             qPrintable(log.first().left(120)));
    QVERIFY(logged > 0);
    // What the copy read is logged or counted; what it did not read the kernel counted.
    QCOMPARE(logged + probesLogged + dropped, delivered);
    QCOMPARE(logged + probesLogged + dropped + kernelDropped, qint64(count) + probes);
    const qint64 held = Number(copy.ask("held"));
    QVERIFY2(held > 0 && held <= budget * 1024 * 1024, qPrintable(QStringLiteral("the log holds %1 bytes").arg(held)));
}

void TestFlood::zeroBudgetKeepsEverything()
{
    Copy copy(1, {"--log-budget", "0"});
    const KernelDrops kernel(2, 1);
    HostProcess flood;
    StartOnHost(flood, 2, Tool("flood"), {HostAddress(1), Port, "20000", "50000", "40"});
    QVERIFY2(flood.waitForFinished(60000), "the flood did not end within 60 s");
    QVERIFY2(DrainedDropsOn(1) >= 0, "the copy stopped taking datagrams");
    const int probes = ProbeUntilLogged(copy, 3);
    QVERIFY(probes > 0);
    const KernelDrops::Count drops = kernel.now();
    QVERIFY2(drops.known(), "the kernel's drops could not all be counted");
    const qint64 kernelDropped = drops.total();
    // Nothing the copy read leaves the log: each line is there, or counted where the
    // window fell behind, or was never queued by the kernel.
    const QStringList log = copy.log();
    QVERIFY2(!log.isEmpty(), "the copy's log could not be read whole");
    QCOMPARE(log.first(), QStringLiteral("Here be packets!"));
    static const QRegularExpression behind(QStringLiteral("^(\\d+) lines dropped: the window fell behind$"));
    qint64 logged = 0;
    qint64 dropped = 0;
    for (const QString& line : log) {
        if (const auto b = behind.match(line); b.hasMatch())
            dropped += b.captured(1).toLongLong();
        else if (line.contains(QLatin1String("] Received: flood ")) || line.contains(QLatin1String("] Received: probe ")))
            ++logged;
    }
    qInfo("%lld logged, %lld dropped by the window, %lld by the kernel", logged, dropped, kernelDropped);
    QVERIFY(log.filter(QStringLiteral("Keeping the newest")).isEmpty());
    QCOMPARE(logged + dropped + kernelDropped, 20000 + probes);
}

QTEST_GUILESS_MAIN(TestFlood)
#include "tst_flood.moc"
