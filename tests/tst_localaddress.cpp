// This host's address as a press or an answer names it, read from the real system: host
// 1 of the test LAN, eth0 10.77.0.11/24 with the default route through it, and a private
// host name and /etc/hosts that each case rewrites. An asker on the LAN is told the
// address on the LAN; one on this machine, where no route says otherwise, the host
// name's first address where it is this machine's (with only loopback up, as it is).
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
    void lookup_data();
    void lookup();
    void cleanup();
};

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
    QTest::newRow("127.0.1.1 with only loopback stays")
        << QByteArray("alpha") << QByteArray("127.0.1.1 alpha\n") << false << here << "127.0.1.1";
    QTest::newRow("LAN address kept with the LAN down")
        << QByteArray("alpha") << QByteArray("10.77.0.11 alpha\n") << false << here << "10.77.0.11";
    QTest::newRow("unresolvable name: the interface's own")
        << QByteArray("nowhere") << QByteArray("10.77.0.11 alpha\n") << true << lan << "10.77.0.11";
    QTest::newRow("unresolvable name with only loopback") << QByteArray("nowhere") << QByteArray("10.77.0.11 alpha\n") << false << here << "";
    QTest::newRow("63-character name fits") << name63 << QByteArray("10.77.0.11 " + name63 + "\n") << false << here << "10.77.0.11";
    QTest::newRow("64-character name cannot be had") << name64 << QByteArray("10.77.0.11 " + name64 + "\n") << false << here << "";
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

QTEST_APPLESS_MAIN(TestLocalAddress)
#include "tst_localaddress.moc"
