// What anyone on the LAN can throw at a running copy. A copy runs on host 1; host 2
// sends and listens on the discovery port; host 3 only listens, to catch any answer
// that leaves as a broadcast or goes astray.
#include "lanpeers.h"

#include <QFile>

#include <algorithm>
#include <memory>

class TestHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void datagram_data();
    void datagram();
    void nothingWasAnsweredAndAnswersStillFlow();
    void hungResolverDoesNotHoldUpLogging();
    void survivesLosingItsInterface();
    void cleanupTestCase();

private:
    // Sends a probe after whatever came before and waits for it to be logged; gives
    // the log's text up to the probe's line.
    void logBeforeProbe(QString* before = nullptr);
    void expectAnswerAtHost2();

    std::unique_ptr<Copy> copy_;
    std::unique_ptr<Listener> sender_;
    std::unique_ptr<Listener> bystander_;
    int probes_ = 0;
};

void TestHostile::initTestCase()
{
    copy_ = std::make_unique<Copy>(1);
    QCOMPARE(copy_->errors(), QStringList());
    sender_ = std::make_unique<Listener>(2, DiscoveryPort);
    bystander_ = std::make_unique<Listener>(3, DiscoveryPort);
}

void TestHostile::logBeforeProbe(QString* before)
{
    const QString probe = QStringLiteral("probe %1").arg(++probes_);
    SendFrom(2, HostAddress(1), probe);
    QString text;
    QTRY_VERIFY_SCALED((text = copy_->log().join(QLatin1Char('\n'))).endsWith(probe), 30000);
    if (before)
        *before = text.left(text.lastIndexOf(QLatin1Char('\n')));
}

void TestHostile::datagram_data()
{
    QTest::addColumn<QString>("payload"); // udptool escapes
    QTest::addColumn<int>("size");        // -1: as written
    QTest::addColumn<QString>("shown");   // the end of the log before the probe; empty: nothing logged

    const QString block(8192, QLatin1Char('x'));
    QTest::newRow("empty") << "" << -1 << "";
    QTest::newRow("8193 bytes") << "" << 8193 << block;
    QTest::newRow("65507 bytes") << "" << 65507 << block;
    QTest::newRow("zero byte") << "ab\\0ipplz" << -1 << "ab";
    QTest::newRow("CR LF") << "one\\r\\ntwo" << -1 << "one\n  two";
    QTest::newRow("forged entry") << "hi\\n[06:59:59] Received: 10.66.0.99:myip" << -1
                                  << "hi\n  [06:59:59] Received: 10.66.0.99:myip";
    QTest::newRow("invalid UTF-8") << "\\xc3\\x28\\xff" << -1 << QString::fromLatin1("\xc3\x28\xff");
    QTest::newRow("capitals") << "IPPLZ" << -1 << "IPPLZ";
    QTest::newRow("empty requester") << ":ipplz" << -1 << ":ipplz";
    QTest::newRow("no colon") << "hello ipplz" << -1 << "hello ipplz";
    QTest::newRow("this network") << "0.0.0.0:ipplz" << -1 << "0.0.0.0:ipplz";
    QTest::newRow("multicast") << "224.0.0.1:ipplz" << -1 << "224.0.0.1:ipplz";
    QTest::newRow("subnet broadcast") << "10.77.0.255:ipplz" << -1 << "10.77.0.255:ipplz";
    QTest::newRow("limited broadcast") << "255.255.255.255:ipplz" << -1 << "255.255.255.255:ipplz";
    QTest::newRow("octet too large") << "999.1.1.1:ipplz" << -1 << "999.1.1.1:ipplz";
    QTest::newRow("off-link") << "192.0.2.1:ipplz" << -1 << "192.0.2.1:ipplz";
}

void TestHostile::datagram()
{
    QFETCH(QString, payload);
    QFETCH(int, size);
    QFETCH(QString, shown);

    logBeforeProbe(); // so that the next probe has one before it
    SendFrom(2, HostAddress(1), payload, size >= 0 ? QStringList{"--size", QString::number(size)} : QStringList{});
    QString after;
    logBeforeProbe(&after);
    if (shown.isEmpty()) {
        QVERIFY2(after.endsWith(QStringLiteral("] Received: probe %1").arg(probes_ - 1)), qPrintable(after.right(80)));
    } else {
        QVERIFY2(after.endsWith(QStringLiteral("] Received: ") + shown), qPrintable(after.right(80)));
    }
}

void TestHostile::expectAnswerAtHost2()
{
    SendFrom(2, HostAddress(1), "10.77.0.12:ipplz");
    QCOMPARE(sender_->until(":myip").filter(":myip"), QStringList{"10.77.0.11 10.77.0.11:myip"});
}

void TestHostile::nothingWasAnsweredAndAnswersStillFlow()
{
    QCOMPARE(copy_->received().filter(":myip"), QStringList());
    expectAnswerAtHost2();
    // Host 3 was never named: whatever reached it was an answer gone astray.
    QCOMPARE(FreshUpToFence(*bystander_, 1, HostAddress(3)), QStringList());
}

void TestHostile::hungResolverDoesNotHoldUpLogging()
{
    // Host 1's resolver now asks a port that swallows every query.
    Listener blackHole(1, 53);
    QFile resolv(QStringLiteral("%1/host1.resolv").arg(qEnvironmentVariable("LAN_DIR")));
    QVERIFY(resolv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    resolv.write("nameserver 127.0.0.1\noptions timeout:30 attempts:3\n");
    resolv.close();

    // From host 3: host 2 spent its share of look-ups on the table above.
    SendFrom(3, HostAddress(1), "somewhere:ipplz", {"--count", "400"});
    QTRY_VERIFY_SCALED(!blackHole.drain(0).isEmpty(), 5000); // the lookups have begun, and hang
    // They hang for 90 s: the receive loop must not wait for them.
    QTRY_COMPARE_WITH_TIMEOUT(copy_->received().filter("somewhere:ipplz").size(), 400, std::min(Deadline(5000), 60000));
    logBeforeProbe();
    expectAnswerAtHost2(); // requests naming an address need no resolver

    QVERIFY(resolv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    resolv.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
}

void TestHostile::survivesLosingItsInterface()
{
    const QString lan = QStringLiteral(QUORVEL_LAN);
    const QStringList unreachable{"error: Socket Error # 10051\\r\\nNetwork is unreachable.", "pressed"};
    QCOMPARE(QProcess::execute(lan, {"unplug", "1"}), 0);
    SendFrom(2, HostAddress(1), "sent while unplugged");
    // A press that finds no network shows the copy has seen the loss.
    QCOMPARE(copy_->pressUntil(unreachable), unreachable);
    QCOMPARE(QProcess::execute(lan, {"plug", "1"}), 0);
    QCOMPARE(copy_->pressUntil({"pressed"}), QStringList{"pressed"});
    logBeforeProbe();
    expectAnswerAtHost2();
}

void TestHostile::cleanupTestCase()
{
    bystander_.reset();
    sender_.reset();
    copy_.reset(); // even with lookups still hanging, the copy exits
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
