// Runs on host 1 of the test LAN: eth0 10.77.0.11/24, default route through it, and a
// private host name and /etc/hosts that each case rewrites.
#include "LocalAddress.h"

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
    QTest::addColumn<QString>("expected");

    const QByteArray name63(63, 'n');
    const QByteArray name64(64, 'n');
    QTest::newRow("name maps to the LAN address") << QByteArray("alpha") << QByteArray("10.77.0.11 alpha\n") << true << "10.77.0.11";
    QTest::newRow("first of several addresses, as listed")
        << QByteArray("alpha") << QByteArray("10.77.0.99 alpha\n10.77.0.11 alpha\n") << true << "10.77.0.99";
    QTest::newRow("127.0.1.1 with the LAN up gives the LAN address")
        << QByteArray("alpha") << QByteArray("127.0.1.1 alpha\n") << true << "10.77.0.11";
    QTest::newRow("127.0.0.1 with the LAN up gives the LAN address")
        << QByteArray("alpha") << QByteArray("127.0.0.1 localhost alpha\n") << true << "10.77.0.11";
    QTest::newRow("127.0.1.1 with only loopback stays")
        << QByteArray("alpha") << QByteArray("127.0.1.1 alpha\n") << false << "127.0.1.1";
    QTest::newRow("LAN address kept with the LAN down")
        << QByteArray("alpha") << QByteArray("10.77.0.11 alpha\n") << false << "10.77.0.11";
    QTest::newRow("unresolvable name") << QByteArray("nowhere") << QByteArray("10.77.0.11 alpha\n") << true << "";
    QTest::newRow("63-character name fits") << name63 << QByteArray("10.77.0.11 " + name63 + "\n") << true << "10.77.0.11";
    QTest::newRow("64-character name cannot be had") << name64 << QByteArray("10.77.0.11 " + name64 + "\n") << true << "";
}

void TestLocalAddress::lookup()
{
    QFETCH(QByteArray, hostName);
    QFETCH(QByteArray, hostsFile);
    QFETCH(bool, lanUp);
    QFETCH(QString, expected);

    QCOMPARE(sethostname(hostName.constData(), std::size_t(hostName.size())), 0);
    QFile hosts(QStringLiteral("/etc/hosts"));
    QVERIFY(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hosts.write("127.0.0.1 localhost\n" + hostsFile);
    hosts.close();
    if (!lanUp)
        Run({"ip", "link", "set", "eth0", "down"});

    const std::string first = GetLocalAddress();
    QCOMPARE(QString::fromStdString(first), expected);
    QCOMPARE(GetLocalAddress(), first);
}

void TestLocalAddress::cleanup()
{
    // Bringing eth0 down dropped its default route; put both back for the next case.
    Run({"ip", "link", "set", "eth0", "up"});
    QProcess::execute("ip", {"route", "replace", "default", "dev", "eth0"});
}

QTEST_APPLESS_MAIN(TestLocalAddress)
#include "tst_localaddress.moc"
