// A million datagrams from host 2 at the sender's full rate at a copy on host 1: the
// copy stays up, logs a probe sent afterwards, and holds about what its log holds.
#include "lanpeers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZED 1
#endif

namespace {

// Memory per logged line the benchmark measures is about 300 bytes; allow headroom for
// the allocator and for lines still on their way to the window.
constexpr qint64 BytesPerLineAllowed = 600;

qint64 Number(const QStringList& reply) { return reply.isEmpty() ? -1 : reply.back().section(' ', 1).toLongLong(); }

} // namespace

class TestFlood : public QObject {
    Q_OBJECT
private slots:
    void millionDatagrams();
};

void TestFlood::millionDatagrams()
{
    Copy copy(1);
    QCOMPARE(copy.errors(), QStringList());
    const qint64 before = Number(copy.ask("rss"));

    QProcess flood;
    StartOnHost(flood, 2, Tool("flood"), {HostAddress(1), "34567", "1000000", "0", "40"});
    QVERIFY(flood.waitForFinished(120000));
    QCOMPARE(flood.exitCode(), 0);

    SendFrom(2, HostAddress(1), "probe after the flood");
    QTRY_VERIFY_WITH_TIMEOUT(copy.ask("last").constLast().endsWith("] Received: probe after the flood"), 240000);
    const qint64 lines = Number(copy.ask("count")) - 2;
    const qint64 grown = (Number(copy.ask("rss")) - before) * 1024;
    qInfo("%lld of 1000000 datagrams logged; memory grew %lld bytes, %lld a line", lines - 1, grown,
          grown / qMax<qint64>(lines, 1));
#ifndef QUORVEL_SANITIZED
    QVERIFY2(grown <= lines * BytesPerLineAllowed, qPrintable(QString::number(grown / qMax<qint64>(lines, 1))));
#endif
}

QTEST_GUILESS_MAIN(TestFlood)
#include "tst_flood.moc"
