// A host on two segments, as a laptop on Wi-Fi and Ethernet or a server with two NICs
// is, with a VPN's tunnel beside them. Host 1 sits on segment A (10.77.0.0/24, eth0)
// and B (10.78.0.0/24, eth1), has a tun0 with a carrier, and its host name maps to
// 127.0.1.1 as on Debian. Copies of the program run on host 2 (A only) and host 3
// (B only); raw peers listen on host 4 (A) and host 5 (B).
#include "lanpeers.h"

#include <QFile>

#include <memory>

namespace {

const QString Lan = QStringLiteral(QUORVEL_LAN);


const QByteArray Hosts = "127.0.0.1 localhost\n127.0.1.1 host1\n10.77.0.12 host2\n10.78.0.13 host3\n";
const QByteArray Resolver = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

QStringList Requests(const QStringList& lines) { return lines.filter(QStringLiteral(":ipplz")); }

// What went into host 1's tunnel for the discovery port so far.
QStringList IntoTheTunnel()
{
    QFile file(QStringLiteral("%1/tun1.out").arg(qEnvironmentVariable("LAN_DIR")));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("tun1.out cannot be read")};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(QLatin1Char(':') + Port);
}

// What host 1 sent into its tunnel before now, fences left out: a datagram sent now to the
// tunnel's far end goes in behind whatever went in before it.
QStringList IntoTheTunnelUpToFence()
{
    const QString fence = QStringLiteral("udp 10.99.0.1:") + Port;
    const qsizetype fences = IntoTheTunnel().count(fence) + 1;
    SendFrom(1, QStringLiteral("10.99.0.1"), QStringLiteral("fence"));
    QDeadlineTimer deadline(Deadline(30000));
    while (IntoTheTunnel().count(fence) < fences && !deadline.hasExpired())
        QTest::qWait(10);
    QStringList lines = IntoTheTunnel();
    if (lines.count(fence) < fences)
        return lines << QStringLiteral("the fence never reached tun0");
    lines.removeAll(fence);
    return lines;
}

} // namespace

class TestSegments : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everySegmentHearsAndIsAnswered_data();
    void everySegmentHearsAndIsAnswered();
    void tunnelOnlyHostSendsNothing();
    void hungResolverHoldsUpNothing();
    void addressChangeIsPickedUp();
    void answerNamesTheAddressItLeavesFrom_data();
    void answerNamesTheAddressItLeavesFrom();
    void cleanupTestCase();

private:
    void setSegments(bool onB, const QString& route);

    bool onB_ = false;
    std::unique_ptr<Copy> copies_[4];
    std::unique_ptr<Listener> onAListener_;
    std::unique_ptr<Listener> onBListener_;
};

void TestSegments::initTestCase()
{
    RunLan({"join", "3", "1"});
    RunLan({"unplug", "3"});
    RunLan({"join", "5", "1"});
    RunLan({"unplug", "5"});
    RunLan({"tun", "1", Tool("tunhold")});
    WriteHostFile(1, "hosts", Hosts);
    copies_[2] = std::make_unique<Copy>(2);
    copies_[3] = std::make_unique<Copy>(3);
    QCOMPARE(copies_[2]->errors(), QStringList());
    QCOMPARE(copies_[3]->errors(), QStringList());
    onAListener_ = std::make_unique<Listener>(4, DiscoveryPort, true);
    onBListener_ = std::make_unique<Listener>(5, DiscoveryPort, true);
}

void TestSegments::setSegments(bool onB, const QString& route)
{
    if (onB && !onB_)
        RunLan({"join", "1", "1"});
    if (!onB && onB_)
        RunLan({"unplug", "1", "1"});
    onB_ = onB;
    RunLan({"route", "1", route});
}

void TestSegments::everySegmentHearsAndIsAnswered_data()
{
    QTest::addColumn<bool>("onB");
    QTest::addColumn<QString>("route"); // host 1's default route
    QTest::newRow("default route on A") << true << "eth0";
    QTest::newRow("default route in the tunnel") << true << "tun0";
    QTest::newRow("default route on B") << true << "eth1";
    // One segment: the wire is as it always was.
    QTest::newRow("one segment only") << false << "eth0";
    QTest::newRow("one segment, default route in the tunnel") << false << "tun0";
}

void TestSegments::everySegmentHearsAndIsAnswered()
{
    QFETCH(bool, onB);
    QFETCH(QString, route);
    setSegments(onB, route);
    onAListener_->fresh(0);
    onBListener_->fresh(0);

    Copy asker(1);
    QCOMPARE(asker.errors(), QStringList());
    QCOMPARE(asker.press(), QStringList{"pressed"});

    // Each segment hears one request, sent to 255.255.255.255 and naming host 1's address there.
    QStringList answers{"10.77.0.11:myip", "10.77.0.12:myip"};
    if (onB)
        answers << "10.78.0.11:myip" << "10.78.0.13:myip";
    QTRY_COMPARE_SCALED(asker.received().filter(":myip").size(), answers.size(), 10000);
    QCOMPARE(Requests(FreshUpToFence(*onAListener_, 1, "10.77.0.14")), QStringList{"10.77.0.11 255.255.255.255 10.77.0.11:ipplz"});
    QCOMPARE(Requests(onB ? FreshUpToFence(*onBListener_, 1, "10.78.0.15") : onBListener_->fresh(0)),
             onB ? QStringList{"10.78.0.11 255.255.255.255 10.78.0.11:ipplz"} : QStringList());
    QCOMPARE(IntoTheTunnelUpToFence(), QStringList()); // whatever the routes say

    // Host 1 hears its own requests and every answer, from both segments.
    QStringList heard = asker.received();
    std::sort(heard.begin(), heard.end());
    QStringList expected = answers + QStringList{"10.77.0.11:ipplz"};
    if (onB)
        expected << "10.78.0.11:ipplz";
    std::sort(expected.begin(), expected.end());
    QCOMPARE(heard, expected);

    // An asker on each segment is answered with host 1's address on that segment.
    SendFrom(4, "10.77.0.11", "10.77.0.14:ipplz");
    QCOMPARE(onAListener_->until(":myip").filter(":myip"), QStringList{"10.77.0.11 10.77.0.14 10.77.0.11:myip"});
    if (onB) {
        SendFrom(5, "10.78.0.11", "10.78.0.15:ipplz");
        QCOMPARE(onBListener_->until(":myip").filter(":myip"), QStringList{"10.78.0.11 10.78.0.15 10.78.0.11:myip"});
    }
}

void TestSegments::tunnelOnlyHostSendsNothing()
{
    // A full-tunnel VPN and nothing else: for a broadcast there is no network.
    setSegments(false, "tun0");
    RunLan({"unplug", "1"});
    {
        Copy copy(1);
        QCOMPARE(copy.errors(), QStringList());
        QCOMPARE(copy.press(), (QStringList{"error: Socket Error # 10051\\r\\nNetwork is unreachable.", "pressed"}));
        QCOMPARE(IntoTheTunnelUpToFence(), QStringList());
    }
    RunLan({"plug", "1"});
}

void TestSegments::hungResolverHoldsUpNothing()
{
    // Host 1's own name is in no hosts file, and its name server swallows every query.
    setSegments(true, "eth0");
    Listener blackHole(1, 53);
    WriteHostFile(1, "hosts", "127.0.0.1 localhost\n");
    WriteHostFile(1, "resolv", "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n");
    onAListener_->fresh(0);

    Copy copy(1);
    QCOMPARE(copy.errors(), QStringList());
    QTRY_VERIFY_SCALED(!blackHole.drain(0).isEmpty(), 5000); // its look-up has begun, and hangs

    // The look-up hangs for 90 s: neither the press nor the receive loop may wait for it.
    const int wellBeforeItGivesUp = std::min(Deadline(5000), 60000);
    QCOMPARE(copy.press(), QStringList{"pressed"});
    QTRY_VERIFY_WITH_TIMEOUT(copy.received().contains("10.77.0.11:ipplz"), wellBeforeItGivesUp);
    SendFrom(4, "10.77.0.11", "10.77.0.14:ipplz burst", {"--count", "50"});
    SendFrom(4, "10.77.0.11", "probe");
    QTRY_VERIFY_WITH_TIMEOUT(copy.received().contains("probe"), wellBeforeItGivesUp);
    QCOMPARE(copy.received().filter("burst").size(), 50);
    // Answers still go out, naming the address on the asker's segment.
    QVERIFY(onAListener_->until(":myip").contains("10.77.0.11 10.77.0.14 10.77.0.11:myip"));

    WriteHostFile(1, "hosts", Hosts);
    WriteHostFile(1, "resolv", Resolver);
}

void TestSegments::addressChangeIsPickedUp()
{
    setSegments(true, "eth0");
    Copy copy(1);
    QCOMPARE(copy.errors(), QStringList());
    RunLan({"exec", "1", "sh", "-c", "ip addr del 10.77.0.11/24 dev eth0 && ip addr add 10.77.0.21/24 dev eth0"});
    // A DHCP renewal is seen within a few seconds: press until a request names the new
    // address, and it must be the only address named after the change took hold.
    const QString renewed = QStringLiteral("10.77.0.21 255.255.255.255 10.77.0.21:ipplz");
    QStringList requests;
    for (QDeadlineTimer deadline(Deadline(10000)); !requests.contains(renewed) && !deadline.hasExpired();) {
        onAListener_->fresh(0);
        copy.press(); // before the copy sees the change, its press may fail or name the old address
        requests = Requests(onAListener_->fresh(500));
    }
    QCOMPARE(requests, QStringList{renewed});
    SendFrom(4, "10.77.0.21", "10.77.0.14:ipplz");
    QVERIFY(onAListener_->until(":myip").contains("10.77.0.21 10.77.0.14 10.77.0.21:myip"));
    RunLan({"exec", "1", "sh", "-c", "ip addr del 10.77.0.21/24 dev eth0 && ip addr add 10.77.0.11/24 dev eth0"});
}

void TestSegments::answerNamesTheAddressItLeavesFrom_data()
{
    QTest::addColumn<QByteArray>("hosts"); // host 1's /etc/hosts
    QTest::newRow("name on loopback, as Debian has it") << Hosts;
    QTest::newRow("name off this machine") << QByteArray("127.0.0.1 localhost\n10.9.9.9 host1\n");
    QTest::newRow("name not found") << QByteArray("127.0.0.1 localhost\n");
}

void TestSegments::answerNamesTheAddressItLeavesFrom()
{
    // A second address on eth0 that the routes send from, as a DHCP client that sets the
    // route's source does: the answer must name the address it really leaves from.
    QFETCH(QByteArray, hosts);
    setSegments(false, "eth0");
    WriteHostFile(1, "hosts", hosts);
    RunLan({"exec", "1", "sh", "-c",
            "ip addr add 10.77.0.61/24 dev eth0 && ip route replace 10.77.0.0/24 dev eth0 src 10.77.0.61"});
    struct Restore {
        ~Restore()
        {
            QProcess::execute(Lan, {"exec", "1", "sh", "-c",
                                    "ip addr del 10.77.0.61/24 dev eth0; "
                                    "ip route replace 10.77.0.0/24 dev eth0 proto kernel scope link src 10.77.0.11"});
            QProcess::execute(Lan, {"route", "1", "eth0"});
            WriteHostFile(1, "hosts", Hosts);
        }
    } restore;
    Copy copy(1);
    QCOMPARE(copy.errors(), QStringList());

    onAListener_->fresh(0);
    SendFrom(4, "10.77.0.11", "10.77.0.14:ipplz");
    const QStringList answers = onAListener_->until(":myip").filter(QStringLiteral(":myip"));
    QCOMPARE(answers, QStringList{"10.77.0.61 10.77.0.14 10.77.0.61:myip"});

    // Asked by a program of this machine, it names the machine's address, where
    // broadcasts leave (the host name gives none here), not loopback's.
    SendFrom(1, "127.0.0.1", "LOCALHOST:ipplz");
    QTRY_VERIFY_SCALED(copy.received().contains(QStringLiteral("LOCALHOST:ipplz")), 5000);
    QTRY_VERIFY_SCALED(copy.received().filter(QStringLiteral(":myip")).size() == 1, 5000);
    QCOMPARE(copy.received().filter(QStringLiteral(":myip")), QStringList{"10.77.0.11:myip"});
}

void TestSegments::cleanupTestCase()
{
    onAListener_.reset();
    onBListener_.reset();
    for (auto& copy : copies_)
        copy.reset();
}

QTEST_GUILESS_MAIN(TestSegments)
#include "tst_segments.moc"
