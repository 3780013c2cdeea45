// This host's address as a press or an answer names it, read from the real system: host
// 1 of the test LAN, eth0 10.77.0.11/24 (and 10.77.0.61) with the default route through
// it, and a private host name and /etc/hosts that each case rewrites. An asker on the
// LAN is told the address on the LAN; one on this machine the machine's address: the
// host name's where it is on an interface that is up, else where broadcasts leave,
// never empty, and 127.0.0.1 only with nothing but loopback up.
#include "discovery/OwnAddress.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace {

void Run(const QStringList& command)
{
    QCOMPARE(QProcess::execute(command.front(), command.mid(1)), 0);
}

} // namespace

class TestLocalAddress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lookup_data();
    void lookup();
    void cleanup();
    void cleanupTestCase();
};

void TestLocalAddress::initTestCase()
{
    Run({"ip", "addr", "add", "10.77.0.61/24", "dev", "eth0"});
}

void TestLocalAddress::lookup_data()
{
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<QByteArray>("hostsFile");
    QTest::addColumn<bool>("lanUp");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<QString>("expected");

    const QString lan = QStringLiteral("10.77.0.12");
    const QString here = QStringLiteral("127.0.0.1");
    const QByteArray name63(63, 'n');
    const QByteArray name64(64, 'n');
    QTest::newRow("name maps to the LAN address") << QByteArray("alpha") << QByteArray("10.77.0.11 alpha\n") << true << lan << "10.77.0.11";
    QTest::newRow("first of several, on no interface: the interface's own")
        << QByteArray("alpha") << QByteArray("10.77.0.99 alpha\n10.77.0.11 alpha\n") << true << lan << "10.77.0.11";
    QTest::newRow("first of several, on no interface, asked from here: where broadcasts leave")
        << QByteArray("alpha") << QByteArray("10.77.0.99 alpha\n10.77.0.11 alpha\n") << true << here << "10.77.0.11";
    QTest::newRow("127.0.1.1 with the LAN up gives the LAN address")
        << QByteArray("alpha") << QByteArray("127.0.1.1 alpha\n") << true << lan << "10.77.0.11";
    QTest::newRow("127.0.1.1 asked from here gives the LAN address too")
        << QByteArray("alpha") << QByteArray("127.0.1.1 alpha\n") << true << here << "10.77.0.11";
    QTest::newRow("127.0.0.1 with the LAN up gives the LAN address")
        << QByteArray("alpha") << QByteArray("127.0.0.1 localhost alpha\n") << true << lan << "10.77.0.11";
    QTest::newRow("127.0.1.1 with only loopback: loopback's")
        << QByteArray("alpha") << QByteArray("127.0.1.1 alpha\n") << false << here << "127.0.0.1";
    QTest::newRow("LAN address with the LAN down: loopback's")
        << QByteArray("alpha") << QByteArray("10.77.0.11 alpha\n") << false << here << "127.0.0.1";
    QTest::newRow("unresolvable name: the interface's own")
        << QByteArray("nowhere") << QByteArray("10.77.0.11 alpha\n") << true << lan << "10.77.0.11";
    QTest::newRow("unresolvable name with only loopback: loopback's, never empty")
        << QByteArray("nowhere") << QByteArray("10.77.0.11 alpha\n") << false << here << "127.0.0.1";
    // The name's address on the LAN is the second one: only a name that was had gives it.
    QTest::newRow("63-character name fits") << name63 << QByteArray("10.77.0.61 " + name63 + "\n") << true << lan << "10.77.0.61";
    QTest::newRow("64-character name cannot be had") << name64 << QByteArray("10.77.0.61 " + name64 + "\n") << true << lan << "10.77.0.11";
}

void TestLocalAddress::lookup()
{
    QFETCH(QByteArray, hostName);
    QFETCH(QByteArray, hostsFile);
    QFETCH(bool, lanUp);
    QFETCH(QString, asker);
    QFETCH(QString, expected);

    QCOMPARE(sethostname(hostName.constData(), std::size_t(hostName.size())), 0);
    QFile hosts(QStringLiteral("/etc/hosts"));
    QVERIFY(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hosts.write("127.0.0.1 localhost\n" + hostsFile);
    hosts.close();
    if (!lanUp)
        Run({"ip", "link", "set", "eth0", "down"});

    const Ipv4 from = *Ipv4::parse(asker.toStdString());
    const std::string first = GetLocalAddress(ReadHostAddresses(), from);
    QCOMPARE(QString::fromStdString(first), expected);
    QCOMPARE(GetLocalAddress(ReadHostAddresses(), from), first);
}

void TestLocalAddress::cleanup()
{
    // Bringing eth0 down dropped its default route; put both back for the next case.
    Run({"ip", "link", "set", "eth0", "up"});
    QProcess::execute("ip", {"route", "replace", "default", "dev", "eth0"});
}

void TestLocalAddress::cleanupTestCase()
{
    QProcess::execute("ip", {"addr", "del", "10.77.0.61/24", "dev", "eth0"});
}

QTEST_APPLESS_MAIN(TestLocalAddress)
#include "tst_localaddress.moc"
